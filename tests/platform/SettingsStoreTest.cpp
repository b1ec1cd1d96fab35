/*
 * Checks how number texts are parsed, where the configuration files are looked for, and how the
 * ini-backed settings store opens, reads and writes. The parsing cases run from a table. The path
 * and store tests work in temporary folders, and the environment variables they change are saved
 * and put back afterwards. Store tests compare the raw bytes of the file with what went through
 * TRegistry, whose key must be open before values can be read or written.
 */
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/StrToInt.h"

#include "FifoPartner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

const QString kKey = QStringLiteral("Software\\Quenda\\CD Player");

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

struct IntCase {
    const char* text;
    std::optional<int> value; // nullopt: not an integer
};

TEST(StrToIntTest, ReadsDecimalAndHexForms)
{
    // Hex texts give a 32-bit pattern, so $FFFFFFFF is -1 and 0x8000000F is -2147483633; a ninth
    // digit, as in $100000000, is refused. Decimal texts must fit the int range. Spaces may lead
    // but not follow, a leading tab is refused, and a sign does not go with hex.
    const std::vector<IntCase> cases = {
        {"0", 0},
        {"123", 123},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"00000000002147483647", INT_MAX},
        {"$FF", 255},
        {"$ff", 255},
        {"0xFF", 255},
        {"0XfF", 255},
        {"0x0", 0},
        {"$FFFFFFFF", -1},
        {"0x8000000F", INT_MIN + 15},
        {"  42", 42},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"0x", std::nullopt},
        {"0X", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
        {"12abc", std::nullopt},
        {"42 ", std::nullopt},
        {"\t42", std::nullopt},
        {"1e3", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"0x1G", std::nullopt},
        {"-$10", std::nullopt},
        {"x10", std::nullopt},
        {"- 5", std::nullopt},
        {"\xd9\xa3", std::nullopt},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // The preset shows that a failed parse leaves the output alone: for "42 " value must still
        // be 12345, while StrToIntDef gives its default, -77.
        int value = 12345;
        EXPECT_EQ(TryStrToInt(text, value), c.value.has_value());
        EXPECT_EQ(value, c.value.value_or(12345));
        EXPECT_EQ(StrToIntDef(text, -77), c.value.value_or(-77));
    }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    void Set(const char* name, const QByteArray& value)
    {
        // qgetenv gives an empty array for unset and for empty variables alike, so whether the
        // name was set is kept separately.
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    void Unset(const char* name)
    {
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Newest first, because a name may be saved several times. The XDG test changes
        // XDG_CONFIG_HOME four times: its last entry holds "relative/config" and its first the
        // value from before the test, which must be the one restored last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive this object, as a string literal
        // does.
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        env.Set("HOME", QFile::encodeName(home.path()));
    }

    QTemporaryDir home;
    ScopedEnvironment env;
};

TEST_F(PathsTest, ConfigFolderFollowsTheXdgRules)
{
    const QString fallback = home.path() + "/.config/Quenda";
    env.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigDirectory(), fallback);
    env.Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(ConfigDirectory(), fallback);
    env.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(ConfigDirectory(), fallback);
    env.Set("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(ConfigDirectory(), "/srv/conf/Quenda");
    EXPECT_EQ(SettingsFileName(), "/srv/conf/Quenda/CD Player.ini");
    EXPECT_EQ(CatalogueFileName(), "/srv/conf/Quenda/CDPlayer.ini");
}

TEST_F(PathsTest, CatalogueOfAnyCaseIsFoundAgain)
{
    env.Unset("XDG_CONFIG_HOME");
    const QDir folder(home.path() + "/.config/Quenda");
    ASSERT_TRUE(folder.mkpath("."));
    EXPECT_EQ(CatalogueFileName(), folder.filePath("CDPlayer.ini"));

    // The whole name has to match but for case, which cdplayer.INI does and the lock file does
    // not.
    QFile(folder.filePath("cdplayer.INI")).open(QIODevice::WriteOnly);
    QFile(folder.filePath("CDPlayer.ini.lock")).open(QIODevice::WriteOnly);
    EXPECT_EQ(CatalogueFileName(), folder.filePath("cdplayer.INI"));

    // With both spellings present the exact one wins. This step needs a file system that tells
    // case apart.
    QFile(folder.filePath("CDPlayer.ini")).open(QIODevice::WriteOnly);
    EXPECT_EQ(CatalogueFileName(), folder.filePath("CDPlayer.ini"));
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString FileName() const { return dir.filePath("Quenda/CD Player.ini"); }

    QTemporaryDir dir;
};

TEST_F(SettingsStoreTest, ValuesRoundTripThroughTheFile)
{
    {
        TRegistry reg(FileName());
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        EXPECT_EQ(ReadBytes(FileName()), "[CD Player]\n") << "a missing key is created empty";
        reg.WriteString("spectrum mode", "3");
        reg.WriteString("Left Color", "-2147483633");
        reg.WriteString("Default Drive", "E");
        // A second write replaces the value where it stands: spectrum mode stays the first line,
        // now with 1.
        reg.WriteString("spectrum mode", "1");
        reg.CloseKey();
    }
    EXPECT_EQ(ReadBytes(FileName()), "[CD Player]\nspectrum mode=1\nLeft Color=-2147483633\nDefault Drive=E\n");

    TRegistry reg(FileName());
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadString("Spectrum Mode"), "1");
    EXPECT_EQ(StrToIntDef(reg.ReadString("Left Color"), 0), INT_MIN + 15);
    EXPECT_EQ(reg.ReadString("Default Drive"), "E");
    EXPECT_TRUE(reg.ValueExists("default drive"));
    EXPECT_FALSE(reg.ValueExists("CD Volume"));
    EXPECT_EQ(reg.ReadString("CD Volume"), "");
}

TEST_F(SettingsStoreTest, OnlyThePlayerKeyOpens)
{
    TRegistry reg(FileName());
    EXPECT_FALSE(reg.OpenKey(kKey, false)) << "missing and not to be created";
    EXPECT_FALSE(QFileInfo::exists(FileName()));
    // Even with leave to create, another key is refused and leaves no file behind.
    EXPECT_FALSE(reg.OpenKey("Software\\Quenda\\Other", true));
    EXPECT_FALSE(QFileInfo::exists(FileName()));
    EXPECT_TRUE(reg.OpenKey("\\SOFTWARE\\quenda\\cd player", true));
}

TEST_F(SettingsStoreTest, ClosedKeyHasNoValuesAndRefusesWrites)
{
    QDir().mkpath(dir.filePath("Quenda"));
    QFile file(FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[CD Player]\nX=10\n");
    file.close();

    TRegistry reg(FileName());
    // The file does hold X=10, but without an open key the value counts as absent.
    EXPECT_FALSE(reg.ValueExists("X"));
    EXPECT_EQ(reg.ReadString("X"), "");
    EXPECT_THROW(reg.WriteString("X", "5"), EIniFileException);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadString("X"), "10");
    reg.CloseKey();
    EXPECT_EQ(reg.ReadString("X"), "");
    EXPECT_EQ(ReadBytes(FileName()), "[CD Player]\nX=10\n");
}

TEST_F(SettingsStoreTest, StoreThatCannotBeCreatedDoesNotOpen)
{
    // A plain file where the folder should go makes creation fail whatever rights the user has.
    QFile blocker(dir.filePath("Quenda"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TRegistry reg(FileName());
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_EQ(reg.ReadString("X"), "");
    try {
        reg.WriteString("X", "5");
        FAIL() << "the write succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), ("Unable to write to " + FileName()).toStdString());
    }
}

TEST_F(SettingsStoreTest, FifoAsTheSettingsFileGivesDefaultsAndStays)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Quenda")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(FileName()).constData(), 0644), 0);
    // Opening a FIFO can block until its other end is opened. The partner gets a valid section
    // with X=5, so the empty X below shows that none of it was taken as settings.
    const FifoPartner partner(FileName(), "[CD Player]\nX=5\n");

    TRegistry reg(FileName());
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_FALSE(reg.ValueExists("X"));
    EXPECT_EQ(reg.ReadString("X"), "");
    try {
        reg.WriteString("X", "7");
        // Unlike FAIL(), this does not leave the test, so the file type below is still checked.
        ADD_FAILURE() << "the write succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), ("Unable to write to " + FileName()).toStdString());
    }
    struct stat st {};
    // lstat looks at the entry without opening it, and shows that no save put a regular file in
    // the FIFO's place.
    ASSERT_EQ(::lstat(QFile::encodeName(FileName()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsStoreTest, DefaultStoreIsTheSettingsFile)
{
    ScopedEnvironment env;
    // Set before TRegistry is built, so that its default file name falls in the test's folder and
    // not among the user's settings.
    env.Set("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    TRegistry reg;
    EXPECT_EQ(reg.FileName(), FileName());
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("Balloon", "0");
    EXPECT_EQ(ReadBytes(FileName()), "[CD Player]\nBalloon=0\n");
}

} // namespace
