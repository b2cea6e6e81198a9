#pragma once

#include <QWidget>

namespace zelk {

// An axis value (-127..127) as a bar filled from the centre towards its end,
// with the number written on it, so that a stick at rest shows empty.
class AxisBar : public QWidget {
    Q_OBJECT
public:
    explicit AxisBar(QWidget* parent);

    void SetValue(int value);
    int Value() const { return value_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int value_ = 0;
};

} // namespace zelk
