/*
 * Checks how the path of the help index is derived from the program's path, then examines the
 * pages lying beside the built program. The folder tests take their root from the same path
 * function, so a wrong path fails them as well. Pages are compared with their sources by relative
 * name and size, then scanned as plain text for references.
 */
#include "account/InfoLinks.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(HelpFilePath, IsTheIndexInTheProgramsFolder) {
    EXPECT_EQ(HelpFilePath("/opt/zelk/bin/zelk-client"),
              QStringLiteral("/opt/zelk/bin/Client Help/index.html"));
    EXPECT_EQ(HelpFilePath("/zelk-client"), QStringLiteral("/Client Help/index.html"));

    const QString tail = QStringLiteral("/Client Help/index.html");
    // The folder fills what the tail leaves, so that the whole path has exactly kMaxHelpPathLength
    // characters and still passes. One more "d" makes it one too long, and the answer is an empty
    // string, not a shortened path.
    const QString longest = QString(kMaxHelpPathLength - tail.size(), QLatin1Char('d'));
    EXPECT_EQ(HelpFilePath(longest + "/zelk-client"), longest + tail);
    EXPECT_EQ(HelpFilePath(longest + "d/zelk-client"), QString());
}

QString HelpFolder() {
    return QFileInfo(HelpFilePath(QStringLiteral(ZELK_CLIENT_FILE))).path();
}

// Names are relative and sorted: QDirIterator promises no order, and the lists of two folders are
// compared as wholes.
QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The build puts the pages beside the program, as they are in the sources.
TEST(HelpPages, LieBesideTheProgram) {
    ASSERT_TRUE(QFileInfo(HelpFilePath(QStringLiteral(ZELK_CLIENT_FILE))).isFile());
    const QStringList files = FilesUnder(QStringLiteral(ZELK_HELP_SOURCE));
    EXPECT_EQ(FilesUnder(HelpFolder()), files);
    for (const QString& file : files)
        EXPECT_EQ(QFileInfo(HelpFolder() + '/' + file).size(),
                  QFileInfo(QStringLiteral(ZELK_HELP_SOURCE) + '/' + file).size())
            << qPrintable(file);
}

// A file that can't be opened reads as empty text, so a search for an anchor in it fails.
QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every link and picture of every page leads to a file of the folder (and to
// an anchor that is there), and every page is linked from the index.
TEST(HelpPages, EveryLinkResolves) {
    const QDir folder(HelpFolder());
    const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    QSet<QString> linked;
    const QStringList pages = FilesUnder(folder.path()).filter(QRegularExpression("\\.html$"));
    ASSERT_FALSE(pages.isEmpty());
    for (const QString& page : pages) {
        const QString text = Read(folder.filePath(page));
        for (const auto& match : reference.globalMatch(text)) {
            const QUrl url(match.captured(1));
            if (!url.scheme().isEmpty())
                continue; // outside the folder: none of the pages' business here
            // A bare "#anchor" has an empty path and means the page itself. Other paths start at
            // the page's folder: "../index.html" in "sub/page.html" becomes "sub/../index.html",
            // cleaned to "index.html", the form that the names in pages have.
            const QString target = url.path().isEmpty()
                                       ? page
                                       : QDir::cleanPath(QFileInfo(page).path() + '/' + url.path());
            EXPECT_TRUE(QFileInfo(folder.filePath(target)).isFile())
                << qPrintable(page) << " -> " << qPrintable(match.captured(1));
            if (url.hasFragment()) {
                EXPECT_TRUE(Read(folder.filePath(target))
                                .contains(QStringLiteral("id=\"%1\"").arg(url.fragment())))
                    << qPrintable(page) << " -> " << qPrintable(match.captured(1));
            }
            if (page == QStringLiteral("index.html"))
                linked << target;
        }
    }
    for (const QString& page : pages) {
        if (page != QStringLiteral("index.html")) {
            EXPECT_TRUE(linked.contains(page)) << qPrintable(page) << " is not in the index";
        }
    }
}

} // namespace
} // namespace zelk
