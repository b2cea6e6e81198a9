#pragma once

#include <QDialog>

namespace zelk {

// Dialog 100, "About ZELK Client": the program's icon, name and version and
// the maker's credit, whose name is a link that opens a mail to the maker.
class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent);
};

} // namespace zelk
