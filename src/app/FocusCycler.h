#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>

namespace zelk {

// Ctrl+Tab (and Ctrl+Shift+Tab alike) walks the keyboard focus through the
// visible windows in a fixed order (video window, camera, sensors, motors,
// filters, stream statistics, events), landing on a control of the window so that arrow keys and
// Space work at once. The index stays between presses so that successive presses walk on. Installed
// as an application-wide event filter on the window thread.
class FocusCycler : public QObject {
    Q_OBJECT
public:
    using Windows = std::array<QPointer<QWidget>, 7>;

    // The first window is assumed always visible; it ends the search.
    explicit FocusCycler(Windows windows, QObject* parent = nullptr);

    void CycleFocus();
    int Index() const { return index_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Windows windows_;
    int index_ = 0;
    bool ctrlDown_ = false;
};

} // namespace zelk
