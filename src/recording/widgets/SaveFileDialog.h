#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zelk {

// Asks where to save, proposing a path; an existing file is replaced without
// a question, as the operator chose it. Empty when cancelled.
//   filter: "AVI Files (*.avi)"; suffix: "avi", added when the name has none.
using SaveFileChooser = std::function<QString(QWidget* owner, const QString& filter,
                                              const QString& suffix, const QString& proposedPath)>;
QString ChooseSaveFile(QWidget* owner, const QString& filter, const QString& suffix,
                       const QString& proposedPath);

} // namespace zelk
