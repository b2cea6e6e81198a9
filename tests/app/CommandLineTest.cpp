#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::SimProcess;

QString RunClient(const QStringList& command, int* exitCode) {
    SimProcess program;
    if (!program.LaunchCommand(command))
        return {};
    *exitCode = program.WaitForExit();
    return program.Output();
}

TEST(CommandLine, VersionIsTheProjects) {
    int exitCode = -1;
    EXPECT_EQ(RunClient({ZELK_CLIENT_FILE, "--version"}, &exitCode), "ZELK Client 1.1\n");
    EXPECT_EQ(exitCode, 0);
}

// Installed, the program is started through a link in bin/ while its help
// pages lie beside the real file: the help names that file's folder, not the
// link's.
TEST(CommandLine, HelpFindsThePagesThroughALink) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString link = elsewhere.filePath("zelk-client");
    ASSERT_TRUE(QFile::link(ZELK_CLIENT_FILE, link));

    int exitCode = -1;
    const QString help = RunClient({link, "--help"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(help.contains("--version")) << qPrintable(help);
    const QString index =
        QFileInfo(ZELK_CLIENT_FILE).canonicalPath() + QStringLiteral("/Client Help/index.html");
    EXPECT_TRUE(help.contains("Help pages: " + index + "\n")) << qPrintable(help);
    EXPECT_TRUE(QFileInfo(index).isFile());
}

} // namespace
} // namespace zelk
