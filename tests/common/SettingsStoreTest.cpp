/*
 * Checks the settings store through its typed settings and its plain write functions, over an ini
 * file in a temporary folder. What was written is read back through the settings or through a
 * separate QSettings on the same path, which shows what really reached the file. The fixture
 * resets the store before each test, as values written by one would otherwise be there for the
 * next.
 */
#include "app/FrameSettings.h"
#include "link/ConnectSettings.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"
#include "video/VideoSettings.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace zelk {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { config.Reset(); }
    test::TempConfig config;
};

TEST_F(SettingsStoreTest, EmptyStoreGivesEveryDefault) {
    struct Case {
        IntSetting setting;
        int expected;
    };
    // MainFrameTest expects the same frame position and size on a first start, so a changed
    // default has to be changed there too.
    const Case cases[] = {
        {settings::kFrameX, 200},      {settings::kFrameY, 200},   {settings::kFrameWidth, 400},
        {settings::kFrameHeight, 300}, {settings::kConnection, 0}, {settings::kRemote, 0},
        {settings::kVideoMode, 0},     {settings::kAddText, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.setting.Read(), c.expected) << c.setting.section << "/" << c.setting.entry;
    for (const char* section : {"cd", "sd", "md", "fd"}) {
        const auto tool = settings::ToolWindow(section);
        EXPECT_EQ(tool.x.Read(), 0);
        EXPECT_EQ(tool.y.Read(), 0);
        EXPECT_EQ(tool.visible.Read(), 0);
    }
    for (const StringSetting& s : {settings::kMachineId, settings::kMachineIp, settings::kPassword})
        EXPECT_TRUE(s.Read().isEmpty());
}

TEST_F(SettingsStoreTest, ValuesRoundTripAndReachTheFileAtOnce) {
    ASSERT_TRUE(settings::kFrameX.Write(-1250));
    ASSERT_TRUE(settings::kMachineId.Write(QStringLiteral("00:1a-2B 3c4d5e")));
    ASSERT_TRUE(settings::kMachineIp.Write(QStringLiteral("Ünïcødé 192.168.1.20")));
    ASSERT_TRUE(settings::ToolWindow("md").visible.WriteBool(true));
    ASSERT_TRUE(settings::ToolWindow("fd").y.Write(-7));

    EXPECT_EQ(settings::kFrameX.Read(), -1250);
    EXPECT_EQ(settings::kMachineId.Read(), QStringLiteral("00:1a-2B 3c4d5e"));
    EXPECT_EQ(settings::kMachineIp.Read(), QStringLiteral("Ünïcødé 192.168.1.20"));
    EXPECT_EQ(settings::ToolWindow("md").visible.Read(), 1);
    EXPECT_EQ(settings::ToolWindow("fd").y.Read(), -7);

    // Another reader of the file sees the values without any flush by us,
    // sections as groups and the root section at the top level.
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("x").toInt(), -1250);
    EXPECT_EQ(file.value("md/v").toInt(), 1);
    EXPECT_EQ(file.value("fd/y").toInt(), -7);
    EXPECT_TRUE(SettingsFilePath().startsWith(config.Path()));
}

TEST_F(SettingsStoreTest, AGroupOfEntriesReachesTheFileInOneWrite) {
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("filter"), QStringLiteral("light"), 1));
    // The group mixes a section already in the file, the root section, whose name is empty, and a
    // section that is new to it.
    const ProfileInt group[] = {{"filter", "color value", -200}, {"", "x", 5}, {"fd", "v", 1}};
    ASSERT_TRUE(WriteProfileInts(group));
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("filter/color value").toInt(), -200);
    EXPECT_EQ(file.value("x").toInt(), 5);
    EXPECT_EQ(file.value("fd/v").toInt(), 1);
    EXPECT_EQ(file.value("filter/light").toInt(), 1); // the rest of the file stays
}

TEST_F(SettingsStoreTest, NonZeroReadsAsTrueAndBadValuesGiveTheDefault) {
    QSettings file(SettingsFilePath(), QSettings::IniFormat);
    file.setValue("Remote", 7);
    file.setValue("video mode", 5);
    file.setValue("add text", "not a number");
    // QSettings may otherwise hold its changes back until the event loop runs or the object is
    // destroyed, and the reads below would miss them.
    file.sync();

    EXPECT_TRUE(settings::kRemote.ReadBool());
    EXPECT_EQ(settings::kVideoMode.Read(), 5);
    EXPECT_EQ(settings::kAddText.Read(), 0);
    // Any non-zero value reads as true, but WriteBool stores 1, so writing the setting back turns
    // the 7 into 1.
    ASSERT_TRUE(settings::kRemote.WriteBool(settings::kRemote.ReadBool()));
    EXPECT_EQ(settings::kRemote.Read(), 1);
}

TEST_F(SettingsStoreTest, UnusableStoreGivesDefaultsAndRefusesWrites) {
    // Stores a value other than the default, so that the 0 read further down can only be the
    // default.
    ASSERT_TRUE(settings::kConnection.Write(1));
    // A folder in the file's place makes reads and writes fail, even for root,
    // who ignores file permissions.
    const QString path = SettingsFilePath();
    // The file has to go first, since mkpath() cannot create a folder where a file stands.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(settings::kConnection.Write(1));
    const ProfileInt group[] = {{"", "Connection", 1}};
    EXPECT_FALSE(WriteProfileInts(group));
    EXPECT_EQ(settings::kConnection.Read(), 0);
    EXPECT_EQ(settings::kFrameWidth.Read(), 400);
    // Clears the path again, so that a later store can put its file there.
    QDir(path).removeRecursively();
}

} // namespace
} // namespace zelk
