/*
 * Keeps a four-column table in step with the dive log, in both directions. The log's EventsChanged
 * runs ShowEvents, which rewrites the rows; an edited note goes through OnCellChanged to SetNote,
 * and a double-click outside the note column emits Chosen. Filling and editing raise the same
 * cellChanged signal, so filling_ tells the window's own writes from the operator's. Row order
 * follows the log's, and each picture cell carries its event's number.
 */
#include "dive/widgets/CEventsWindow.h"

#include "dive/DiveLog.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPixmap>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelk::dive {
namespace {

constexpr int kThumbnailHeight = 72;

} // namespace

CEventsWindow::CEventsWindow(QWidget* owner, DiveLog& log)
    : ToolWindow(QStringLiteral("Events"), 141, owner), log_(log),
      table_(new QTableWidget(0, kNoteColumn + 1, this)) {
    table_->setObjectName(QStringLiteral("events"));
    table_->setAccessibleName(QStringLiteral("Events"));
    // The corner above the (hidden) row headers selects every row.
    if (auto* corner = table_->findChild<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Select every event"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Picture"), QStringLiteral("Time"),
                                       QStringLiteral("Depth"), QStringLiteral("Note")});
    // The picture's column gives the event's number.
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is fixed, so rows do not move when a thumbnail arrives; the extra 4 pixels leave
    // a margin: 76 for a picture of 72.
    table_->verticalHeader()->setDefaultSectionSize(kThumbnailHeight + 4);
    table_->setIconSize(QSize(DiveLog::kThumbnailWidth, kThumbnailHeight));
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(table_);
    resize(520, 320);
    connect(&log_, &DiveLog::EventsChanged, this, &CEventsWindow::ShowEvents);
    connect(table_, &QTableWidget::cellChanged, this, &CEventsWindow::OnCellChanged);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &CEventsWindow::OnCellDoubleClicked);
    // The log may already hold events, and the connection above only hears of later changes.
    ShowEvents();
}

void CEventsWindow::ShowEvents() {
    filling_ = true;
    const std::vector<DiveEvent>& events = log_.Events();
    // Shrinking deletes the surplus rows' items; growing leaves the new cells null, and the loop
    // below fills them.
    table_->setRowCount(static_cast<int>(events.size()));
    // The items stay and only their contents change, so that a note being
    // edited keeps its editor when a thumbnail comes.
    for (int row = 0; row < table_->rowCount(); ++row) {
        const DiveEvent& event = events[static_cast<std::size_t>(row)];
        const QImage thumbnail = log_.Thumbnail(event.number);
        const QString depth =
            event.depthMetres
                ? QStringLiteral("%1 m").arg(QString::number(*event.depthMetres, 'f', 1))
                : QString();
        const QString texts[] = {QString::number(event.number), event.localTime, depth, event.note};
        for (int column = kPictureColumn; column <= kNoteColumn; ++column) {
            QTableWidgetItem* item = table_->item(row, column);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                // Only the note can be edited; a new item is editable by default.
                if (column != kNoteColumn)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table_->setItem(row, column, item);
            }
            item->setText(texts[column]);
        }
        QTableWidgetItem* picture = table_->item(row, kPictureColumn);
        // OnCellChanged reads the number back from here, so a note is saved by event and not by
        // row.
        picture->setData(Qt::UserRole, event.number);
        picture->setIcon(thumbnail.isNull() ? QIcon() : QIcon(QPixmap::fromImage(thumbnail)));
    }
    table_->resizeColumnToContents(kPictureColumn);
    table_->resizeColumnToContents(kTimeColumn);
    table_->resizeColumnToContents(kDepthColumn);
    filling_ = false;
}

void CEventsWindow::OnCellChanged(int row, int column) {
    // setItem, setText, setData and setIcon in ShowEvents raise this signal too; without the test
    // each fill would write the notes back to the log.
    if (filling_ || column != kNoteColumn)
        return;
    const int number = table_->item(row, kPictureColumn)->data(Qt::UserRole).toInt();
    // A note the log cannot keep shows as it is kept.
    if (!log_.SetNote(number, table_->item(row, kNoteColumn)->text()))
        ShowEvents();
}

void CEventsWindow::OnCellDoubleClicked(int row, int column) {
    const auto& events = log_.Events();
    // The note column is left to its editor, which the same double-click opens.
    if (column == kNoteColumn || row < 0 || static_cast<std::size_t>(row) >= events.size())
        return;
    emit Chosen(events[static_cast<std::size_t>(row)]);
}

} // namespace zelk::dive
