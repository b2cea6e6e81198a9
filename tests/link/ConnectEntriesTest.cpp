#include "link/ConnectEntries.h"
#include "link/ConnectSettings.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(ConnectEntries, MachineIdLosesDashesAndSpacesOnly) {
    struct Case {
        const char* typed;
        const char* cleaned;
    };
    const Case cases[] = {
        {"00-1A-2B-3C-4D-5E", "001A2B3C4D5E"},
        {"00 1a 2b 3c 4d 5e", "001a2b3c4d5e"},
        {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"}, // 17 characters: refused later
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanMachineId(QString::fromLatin1(c.typed)), QString::fromLatin1(c.cleaned));
}

TEST(ConnectEntries, IpTextFollowsInetAddrRules) {
    struct Case {
        const char* text;
        Ipv4 expected;
    };
    const Case cases[] = {
        {"192.168.1.20", MakeIpv4(192, 168, 1, 20)},
        {"127.0.0.1", MakeIpv4(127, 0, 0, 1)},
        {"0x7f.1", MakeIpv4(127, 0, 0, 1)},
        {"010.0.0.1", MakeIpv4(8, 0, 0, 1)},
        {"255.255.255.255", kInvalidIpv4},
        {"", kInvalidIpv4},
        {"zelk.local", kInvalidIpv4},
        {"1.2.3.4.5", kInvalidIpv4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseMachineIp(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(ConnectEntries, TitleNamesKindAndPlace) {
    EXPECT_EQ(ConnectedTitle(true, MakeIpv4(127, 0, 0, 1)),
              QStringLiteral("ZELK Client - connected to the digital zelk at the local machine"));
    EXPECT_EQ(ConnectedTitle(false, MakeIpv4(192, 168, 1, 20)),
              QStringLiteral("ZELK Client - connected to the digital helm at 192.168.1.20"));
    EXPECT_EQ(ConnectedTitle(false, MakeIpv4(127, 0, 0, 2)),
              QStringLiteral("ZELK Client - connected to the digital helm at 127.0.0.2"));
}

class SavedPasswordTest : public ::testing::Test {
protected:
    void SetUp() override { config.Reset(); }
    test::TempConfig config;
};

TEST_F(SavedPasswordTest, RoundTripsSealedAndNeverInClear) {
    const QString secret = QStringLiteral("s3cret-Пароль");
    ASSERT_TRUE(SavePassword(secret));
    EXPECT_EQ(LoadSavedPassword(), secret);

    const QString stored = settings::kPassword.Read();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));

    const QString keyFile = QFileInfo(SettingsFilePath()).absolutePath() + "/secret.key";
    const QFileDevice::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_TRUE(QFile::exists(keyFile));
    EXPECT_FALSE(QFile::permissions(keyFile) & others);
}

TEST_F(SavedPasswordTest, UnopenableValueReadsAsEmpty) {
    ASSERT_TRUE(SavePassword(QStringLiteral("first")));
    const QString sealed = settings::kPassword.Read();
    for (const QString& bad : {QStringLiteral("plain text"), QStringLiteral("AAAA"),
                               sealed.left(sealed.size() - 4) + QStringLiteral("AAAA")}) {
        settings::kPassword.Write(bad);
        EXPECT_TRUE(LoadSavedPassword().isEmpty()) << bad.toStdString();
    }
    // Another user's key (here: a lost key) cannot open it either.
    settings::kPassword.Write(sealed);
    QFile::remove(QFileInfo(SettingsFilePath()).absolutePath() + "/secret.key");
    EXPECT_TRUE(LoadSavedPassword().isEmpty());
}

} // namespace
} // namespace zelk
