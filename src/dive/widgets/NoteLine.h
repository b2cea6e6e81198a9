#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace zelk::dive {

// The short line that asks for an event's note right after it was marked.
// It takes the keys only while the operator types: Enter keeps the note,
// Escape closes it without one, and so does leaving it alone for
// kPatience or clicking elsewhere (a note typed so far is kept then). Closed,
// the keys go back to the window that had them.
class NoteLine : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kPatienceMs = 10'000;

    explicit NoteLine(QWidget* parent);

    // Asks for event number's note; a line still open for another closes
    // first, keeping what was typed.
    void Open(int number);
    int Number() const { return number_; }

signals:
    void NoteGiven(int number, const QString& note);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Closes the line; keep: the text typed is the note.
    void Finish(bool keep);

    int number_ = 0; // the event asked about; 0 while closed
    QPointer<QWidget> before_;
    QTimer patience_;
};

} // namespace zelk::dive
