/*
 * Runs a modal save dialog and returns the chosen path, or an empty string when it is cancelled.
 */
#include "recording/widgets/SaveFileDialog.h"

#include <QFileDialog>

namespace zelk {

QString ChooseSaveFile(QWidget* owner, const QString& filter, const QString& suffix,
                       const QString& proposedPath) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Takes the whole path: the dialog opens in its folder with the name filled in.
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace zelk
