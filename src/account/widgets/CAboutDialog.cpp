/*
 * Builds the whole About box in the constructor, with the labels and the button at fixed
 * dialog-unit coordinates, and wires the two clicks: OK closes the dialog, the maker's name opens
 * a mail.
 */
#include "account/widgets/CAboutDialog.h"
#include "common/widgets/ObjectNames.h"

#include "account/InfoLinks.h"
#include "account/widgets/HyperlinkLabel.h"
#include "common/AppIdentity.h"
#include "common/widgets/DialogUnits.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

namespace zelk {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(DialogName(100));
    setWindowTitle(QStringLiteral("About ZELK Client"));
    const DialogUnits du(this);
    setFixedSize(du.X(235), du.Y(55));

    // The icon keeps its own size, whatever the font; it is the one the
    // owning window shows.
    auto* icon = new QLabel(this);
    icon->setPixmap(windowIcon().pixmap(32, 32));
    icon->move(du.X(11), du.Y(19));
    icon->resize(32, 32);

    du.Place(new QLabel(kAppName + QStringLiteral(" Version ") + AppVersion(), this), 40, 10, 102,
             8);
    du.Place(new QLabel(QStringLiteral("Copyright \u00a9"), this), 40, 25, 55, 8);
    auto* maker = new HyperlinkLabel(QStringLiteral("Orvane"), this);
    maker->setObjectName(ControlName(1004));
    // The link answers over its whole 51-unit width, from 98 to 149, not just over the letters,
    // since HyperlinkLabel tests a release against its rect().
    du.Place(maker, 98, 25, 51, 8);
    du.Place(new QLabel(QStringLiteral("2026"), this), 152, 25, 24, 8);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(ControlName(1));
    ok->setDefault(true);
    // OK ends at 178 + 50 = 228 of the dialog's 235 units, which leaves a right margin of 7, the
    // same as above it.
    du.Place(ok, 178, 7, 50, 16);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(maker, &HyperlinkLabel::Clicked, this,
            [] { QDesktopServices::openUrl(MakerMailUrl()); });
}

} // namespace zelk
