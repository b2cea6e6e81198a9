#pragma once

#include <QString>
#include <QUrl>

namespace zelk {

// The help pages' index beside the program file programFile: the folder that
// holds it, then "Client Help/index.html". Empty when the path would be
// longer than kMaxHelpPathLength; such a path opens nothing.
QString HelpFilePath(const QString& programFile);
inline constexpr int kMaxHelpPathLength = 260;

// The maker's web site and mail address ("mailto:..."), fixed when the
// program is built.
QUrl WebSiteUrl();
QUrl MakerMailUrl();

} // namespace zelk
