#include "account/InfoLinks.h"

namespace zelk {

QString HelpFilePath(const QString& programFile) {
    // The folder keeps no trailing slash, so the appended part's own slash
    // is not doubled, also for a program in the root folder.
    const QString folder = programFile.left(programFile.lastIndexOf(QLatin1Char('/')));
    const QString path = folder + QStringLiteral("/Client Help/index.html");
    return path.size() > kMaxHelpPathLength ? QString() : path;
}

QUrl WebSiteUrl() {
    return QUrl(QStringLiteral(ZELK_WEB_SITE));
}

QUrl MakerMailUrl() {
    return QUrl(QStringLiteral("mailto:" ZELK_MAIL_ADDRESS));
}

} // namespace zelk
