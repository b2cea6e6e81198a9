/*
 * Builds the dialog that chooses which pictures the next recordings hold, and stores the choice.
 * The constructor fills the controls from the stored setting and the session's caption flag,
 * ShowCaptionChoice ties the caption box to the chosen kind, and accept writes both values back.
 * Until accept runs, the choices live in the controls alone, so reject has nothing to undo.
 */
#include "recording/widgets/RecordingOptionsDialog.h"

#include "recording/RecordingSession.h"
#include "recording/RecordingSettings.h"
#include "video/VideoSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zelk {

RecordingOptionsDialog::RecordingOptionsDialog(RecordingSession& recording, QWidget* parent)
    : QDialog(parent), recording_(recording) {
    setObjectName(QStringLiteral("RecordingOptions"));
    setWindowTitle(QStringLiteral("Recording options"));
    // Both radio buttons have the dialog as parent, and Qt makes sibling radio buttons exclusive:
    // choosing one clears the other without a button group.
    processed_ = new QRadioButton(
        QStringLiteral(
            "Processed pictures (with the filters and, when chosen, the sensor caption)"),
        this);
    processed_->setObjectName(QStringLiteral("processed"));
    caption_ = new QCheckBox(QStringLiteral("Add sensor information to the video record"), this);
    caption_->setObjectName(QStringLiteral("caption"));
    asReceived_ = new QRadioButton(
        QStringLiteral("Pictures as received from the camera (exact; no filters, no caption)"),
        this);
    asReceived_->setObjectName(QStringLiteral("asReceived"));
    auto* note = new QLabel(QStringLiteral("The kind of pictures applies from the next "
                                           "recording; a running recording keeps its own."),
                            this);
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* captionRow = new QHBoxLayout;
    captionRow->addSpacing(20); // under the choice it belongs to
    captionRow->addWidget(caption_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(processed_);
    layout->addLayout(captionRow);
    layout->addWidget(asReceived_);
    layout->addWidget(note);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    (settings::kRecordAsReceived.ReadBool() ? asReceived_ : processed_)->setChecked(true);
    caption_->setChecked(recording_.CaptionFlag());
    // The initial choice is set before toggled is connected, so the caption box needs this first
    // call.
    ShowCaptionChoice();
    // This button toggles whichever of the two is chosen, so one connection covers both
    // directions.
    connect(asReceived_, &QRadioButton::toggled, this, &RecordingOptionsDialog::ShowCaptionChoice);
    connect(buttons, &QDialogButtonBox::accepted, this, &RecordingOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RecordingOptionsDialog::reject);
}

void RecordingOptionsDialog::ShowCaptionChoice() {
    caption_->setEnabled(!asReceived_->isChecked());
}

void RecordingOptionsDialog::accept() {
    settings::kRecordAsReceived.WriteBool(asReceived_->isChecked());
    // As the camera panel's box does: a running recording of processed
    // pictures takes the caption with its next picture.
    recording_.SetCaptionFlag(caption_->isChecked());
    // The tick is stored even while the box is disabled, so choosing pictures as received does not
    // lose it.
    settings::kAddText.WriteBool(caption_->isChecked());
    QDialog::accept();
}

} // namespace zelk
