// Where the dives are: the setting or its default, and the last dive in the
// folder by its name.
#include "dive/DiveSettings.h"

#include "support/QtPrint.h"
#include "support/TempConfig.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk::dive {
namespace {

TEST(DiveSettingsTest, TheDivesFolderIsTheSettingsOrZelkClientInTheVideosFolder) {
    test::TempConfig config;
    EXPECT_EQ(DivesFolder(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) +
                                 QStringLiteral("/ZELK Client"));
    ASSERT_TRUE(kDivesFolderSetting.Write(QStringLiteral("/srv/dives")));
    EXPECT_EQ(DivesFolder(), QStringLiteral("/srv/dives"));
}

TEST(DiveSettingsTest, TheLastDiveIsTheNewestFolderNamedAsADive) {
    QTemporaryDir dives;
    const QDir folder(dives.path());
    EXPECT_EQ(LastDive(dives.path()), QString());
    for (const char* name :
         {"2027.01.04 12.00.00 dive", "2027.01.05 08.00.00 dive", "2027.13.01 00.00.00 dive",
          "zz notes", "2027.01.06 09.00.00 dive.txt"})
        ASSERT_TRUE(folder.mkdir(QLatin1String(name))) << name;
    EXPECT_EQ(LastDive(dives.path()), folder.filePath(QStringLiteral("2027.01.05 08.00.00 dive")));
    EXPECT_EQ(LastDive(folder.filePath(QStringLiteral("missing"))), QString());
}

} // namespace
} // namespace zelk::dive
