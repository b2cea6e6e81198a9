#pragma once

#include "common/widgets/ToolWindow.h"
#include "dive/DiveEvents.h"

class QTableWidget;

namespace zelk::dive {

class DiveLog;

// "Events": the events of the dive the log holds, one row each with its
// picture's thumbnail, time, depth and note. The note can be edited (it is
// written back to the dive's table at once); a double-click elsewhere on a row
// asks to go to the event (Chosen), which a replay follows.
class CEventsWindow : public ToolWindow {
    Q_OBJECT
public:
    enum Column { kPictureColumn, kTimeColumn, kDepthColumn, kNoteColumn };

    CEventsWindow(QWidget* owner, DiveLog& log);

    QTableWidget* Table() const { return table_; }

signals:
    void Chosen(const DiveEvent& event);

private:
    void ShowEvents();
    void OnCellChanged(int row, int column);
    void OnCellDoubleClicked(int row, int column);

    DiveLog& log_;
    QTableWidget* table_;
    bool filling_ = false; // the table is being filled, not edited
};

} // namespace zelk::dive
