/*
 * Checks the handling of what is entered to connect: the machine id, the IP text, the window title
 * and the saved password. The password depends on two files: the settings file holds it sealed,
 * and secret.key in the same directory holds the key that opens it. Loading gives the text back
 * only if both are intact. The password tests therefore save first, spoil one of the two, and then
 * look at what loading and saving return.
 */
#include "link/ConnectEntries.h"
#include "link/ConnectSettings.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

TEST(ConnectEntries, MachineIdLosesDashesAndSpacesOnly) {
    struct Case {
        const char* typed;
        const char* cleaned;
    };
    // Letters keep the case they were typed in.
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
    // By these rules 0x marks a hexadecimal part and a leading 0 an octal one, so 010 is 8. With
    // fewer than four parts the last one fills the remaining bytes: 0x7f.1 is 127.0.0.1. The
    // broadcast address has the same value as the error result of inet_addr, so it counts as
    // invalid.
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
    // The Cyrillic half checks that text outside Latin-1 survives the round trip, and the ASCII
    // half can be searched for in the stored bytes.
    const QString secret = QStringLiteral("s3cret-Пароль");
    ASSERT_EQ(SavePassword(secret), QString());
    EXPECT_EQ(LoadSavedPassword().password, secret);

    const QString stored = settings::kPassword.Read();
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    // The raw file is searched as well, since Read shows only the one value and not what else was
    // written.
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
    ASSERT_EQ(SavePassword(QStringLiteral("first")), QString());
    const QString sealed = settings::kPassword.Read();
    // The third value keeps the length and the beginning of a genuine sealed one and changes only
    // its end, so looking well-formed is not enough to be opened.
    for (const QString& bad : {QStringLiteral("plain text"), QStringLiteral("AAAA"),
                               sealed.left(sealed.size() - 4) + QStringLiteral("AAAA")}) {
        settings::kPassword.Write(bad);
        EXPECT_TRUE(LoadSavedPassword().password.isEmpty()) << bad.toStdString();
    }
    // Another user's key (here: a lost key) cannot open it either.
    settings::kPassword.Write(sealed);
    // The good value was written back first; otherwise the load could fail because of the last bad
    // value and not because of the missing key.
    QFile::remove(QFileInfo(SettingsFilePath()).absolutePath() + "/secret.key");
    EXPECT_TRUE(LoadSavedPassword().password.isEmpty());
}

const QString kDamagedKey =
    QStringLiteral("The key that protects the saved password was damaged, so a new key was made. "
                   "A password saved with the old key is lost.");
const QString kUnsafeKey = QStringLiteral(
    "The key that protects the saved password was not safe (it belonged to another user, or "
    "others had access to it), so a new key was made. A password saved with the old key is lost.");

struct BadKeyCase {
    const char* name;
    // Returns false if the file could not be changed, which stops the test before it judges an
    // intact key.
    std::function<bool(const std::string& keyFile)> spoil;
    // A reference, so it must name a string that outlives the tests, such as the two constants
    // above. A temporary would be gone by the time the test reads it.
    const QString& notice;
    // Giving a file to another user takes root rights, so without them the case is skipped.
    bool needsRoot = false;
};

class BadKeyFile : public SavedPasswordTest, public testing::WithParamInterface<BadKeyCase> {};

// A key file that is damaged or that others could have read or put there is
// replaced by a fresh one, and the operator hears of it once; saving the
// password works again at once.
TEST_P(BadKeyFile, IsReplacedAndToldOnce) {
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const std::string keyFile =
        QFile::encodeName(QFileInfo(SettingsFilePath()).absolutePath() + "/secret.key")
            .toStdString();
    // The first save makes the key file that spoil then damages.
    ASSERT_EQ(SavePassword(QStringLiteral("first")), QString());
    ASSERT_TRUE(GetParam().spoil(keyFile));

    // This load does the replacing as well as the telling, so the file is examined after it, and
    // the next load finds a good key and has no notice.
    const SavedPassword lost = LoadSavedPassword();
    EXPECT_EQ(lost.password, QString());
    EXPECT_EQ(lost.notice, GetParam().notice);
    struct stat info {};
    // lstat does not follow links, so a link left in place would be seen as a link even if it led
    // to a proper key file.
    ASSERT_EQ(::lstat(keyFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(LoadSavedPassword().notice, QString()) << "told once only";

    // Met while saving, the same: the password is saved with the fresh key.
    ASSERT_TRUE(GetParam().spoil(keyFile));
    // A returned text does not mean here that saving failed: the notice comes back although the
    // password was stored, as the next load shows.
    EXPECT_EQ(SavePassword(QStringLiteral("second")), GetParam().notice);
    const SavedPassword saved = LoadSavedPassword();
    EXPECT_EQ(saved.password, QStringLiteral("second"));
    EXPECT_EQ(saved.notice, QString());
}

// truncate also lengthens a file, filling with zero bytes: size 33 leaves the 32 key bytes intact
// and adds one.
bool Truncate(const std::string& file, off_t size) {
    return ::truncate(file.c_str(), size) == 0;
}

// A link to an intact copy of the key: still not the file we made.
bool ReplaceByLink(const std::string& file) {
    // The rename keeps the key's bytes, owner and mode, so the link itself is the only thing
    // wrong.
    const std::string copy = file + ".copy";
    return ::rename(file.c_str(), copy.c_str()) == 0 && ::symlink(copy.c_str(), file.c_str()) == 0;
}

// Sizes 31 and 33 lie just beside the right 32, and truncating leaves owner and mode alone. The
// mode cases leave the content alone and add a single right each, 0640 reading by the group and
// 0602 writing by others, so one such right is enough for the key to be replaced.
INSTANTIATE_TEST_SUITE_P(
    SavedPassword, BadKeyFile,
    testing::Values(
        BadKeyCase{"Empty", [](const std::string& f) { return Truncate(f, 0); }, kDamagedKey},
        BadKeyCase{"Short", [](const std::string& f) { return Truncate(f, 31); }, kDamagedKey},
        BadKeyCase{"Long", [](const std::string& f) { return Truncate(f, 33); }, kDamagedKey},
        BadKeyCase{"ReadableByGroup",
                   [](const std::string& f) { return ::chmod(f.c_str(), 0640) == 0; }, kUnsafeKey},
        BadKeyCase{"WritableByOthers",
                   [](const std::string& f) { return ::chmod(f.c_str(), 0602) == 0; }, kUnsafeKey},
        BadKeyCase{"ALink", ReplaceByLink, kUnsafeKey},
        BadKeyCase{"AnotherUsers",
                   [](const std::string& f) { return ::chown(f.c_str(), 65534, 65534) == 0; },
                   kUnsafeKey, true}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zelk
