#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString FixturePath(const char* name)
{
    return QStringLiteral(QUENDA_TEST_DATA_DIR "/") + QString::fromLatin1(name);
}

// Runs the scope with the file permissions of an ordinary user, since root may
// write anywhere. The saved set-user-ID keeps the way back to root.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
        : wasRoot_(::geteuid() == 0)
    {
        if (wasRoot_) {
            EXPECT_EQ(::seteuid(65534), 0);
        }
    }
    ~AsOrdinaryUser()
    {
        if (wasRoot_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }

private:
    bool wasRoot_;
};

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // The file holding bytes, as a profile.
    TIniFile Profile(const QByteArray& bytes, const QString& name = QStringLiteral("CDPlayer.ini"))
    {
        WriteBytes(PathOf(name), bytes);
        return TIniFile(PathOf(name));
    }

    QStringList Entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
};

struct ReadCase {
    const char* behaviour;
    QByteArray file;
    const char* section;
    const char* key;
    const char* def;
    QString expected;
};

TEST_F(ProfileTest, ReadsAsWindowsDoes)
{
    const std::vector<ReadCase> cases = {
        {"section and key without case", "[Disc]\nArtist=A\n", "DISC", "aRTIST", "d", "A"},
        {"names asked for are trimmed", "[Disc]\nArtist=A\n", " Disc ", "\tArtist ", "d", "A"},
        {"first key wins", "[d]\nk=1\nk=2\n", "d", "k", "x", "1"},
        {"first section wins", "[d]\nk=1\n[D]\nk=2\nj=3\n", "d", "j", "x", "x"},
        {"keys belong to their section", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "x", "2"},
        {"blanks around key and value", "[d]\n \t k \t= \t v w \t\n", "d", "k", "x", "v w"},
        {"CRLF line ends", "[d]\r\nk=v\r\n", "d", "k", "x", "v"},
        {"double quotes dropped", "[d]\nk=\"a b\"\n", "d", "k", "x", "a b"},
        {"single quotes dropped", "[d]\nk='a b'\n", "d", "k", "x", "a b"},
        {"blanks outside the quotes", "[d]\nk= \"a\"  \n", "d", "k", "x", "a"},
        {"unmatched quotes kept", "[d]\nk=\"a'\n", "d", "k", "x", "\"a'"},
        {"a lone quote kept", "[d]\nk=\"\n", "d", "k", "x", "\""},
        {"inner quotes kept", "[d]\nk=a\"b\"\n", "d", "k", "x", "a\"b\""},
        {"empty value is not missing", "[d]\nk=\n", "d", "k", "x", ""},
        {"value holds further equals signs", "[d]\nk=a=b\n", "d", "k", "x", "a=b"},
        {"a line without = is no entry", "[d]\nk\nk=v\n", "d", "k", "x", "v"},
        {"lines before any section never match", "k=1\n[d]\n", "d", "k", "x", "x"},
        {"indented header", "  [d]\nk=v\n", "d", "k", "x", "v"},
        {"value ends at NUL", QByteArray("[d]\nk=ab\0cd\n", 12), "d", "k", "x", "ab"},
        {"missing key", "[d]\nk=v\n", "d", "j", "No Name", "No Name"},
        {"missing section", "[d]\nk=v\n", "e", "k", "Unknow", "Unknow"},
        {"default loses trailing blanks", "", "d", "k", "Unknow  ", "Unknow"},
        {"UTF-8 text", "[d]\nk=Caf\xc3\xa9 \xe6\x97\xa5\n", "d", "k", "x", QString::fromUtf8("Caf\xc3\xa9 \xe6\x97\xa5")},
        {"Windows-1252 text", "[d]\nk=Caf\xe9 \x80\n", "d", "k", "x", QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[d]\nk=v\n", "d", "k", "x", "v"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        const TIniFile ini = Profile(c.file);
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected);
    }
}

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    const TIniFile ini(PathOf("absent.ini"));
    EXPECT_EQ(ini.ReadString("12AB34CD", "artist", "Unknow"), "Unknow");
    EXPECT_EQ(ini.ReadInteger("12AB34CD", "Random Mode", 1), 1);
    EXPECT_FALSE(ini.SectionExists("12AB34CD"));
    EXPECT_FALSE(ini.ValueExists("12AB34CD", "artist"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("absent.ini")));
}

TEST_F(ProfileTest, ReadReturnsAtMost1023Characters)
{
    const QByteArray longValue(2000, 'a');
    EXPECT_EQ(Profile("[d]\nk=" + longValue + "\n").ReadString("d", "k", ""), QString(1023, u'a'));
    EXPECT_EQ(Profile("[d]\nk=" + QByteArray(1023, 'b') + "\n").ReadString("d", "k", ""), QString(1023, u'b'));
    EXPECT_EQ(Profile("[d]\nk=\"" + longValue + "\"\n").ReadString("d", "k", ""), QString(1023, u'a'));
    EXPECT_EQ(Profile("[d]\nk=\"" + QByteArray(1023, 'c') + "\"\n").ReadString("d", "k", ""), QString(1023, u'c'));
    // Characters, not bytes or UTF-16 units: a surrogate pair is never split.
    QByteArray emoji;
    for (int i = 0; i < 1100; ++i)
        emoji += "\xF0\x9F\x8E\xB5";
    const QString read = Profile("[d]\nk=" + emoji + "\n").ReadString("d", "k", "");
    EXPECT_EQ(read.size(), 2046);
    EXPECT_TRUE(read.back().isLowSurrogate());
}

TEST_F(ProfileTest, IntegersReadThroughStrToIntAndWriteInDecimal)
{
    TIniFile ini = Profile("[d]\nhex=0x1F\ndollar=$10\nword=abc\nempty=\nspaced= 12 \n");
    EXPECT_EQ(ini.ReadInteger("d", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("d", "dollar", 0), 16);
    EXPECT_EQ(ini.ReadInteger("d", "word", 7), 7);
    EXPECT_EQ(ini.ReadInteger("d", "empty", 7), 7);
    EXPECT_EQ(ini.ReadInteger("d", "spaced", 7), 12);
    ini.WriteInteger("d", "Random Mode", -5);
    EXPECT_EQ(ini.ReadString("d", "Random Mode", ""), "-5");
}

struct WriteCase {
    const char* behaviour;
    QByteArray before;
    const char* section;
    const char* key;
    QString value;
    QByteArray after;
};

TEST_F(ProfileTest, WritesAsWindowsDoesKeepingOtherLines)
{
    const std::vector<WriteCase> cases = {
        {"replaces the first key in place, spelled as in the file", "[a]\nArtist=1\nx=2\nartist=3\n[b]\nartist=4\n",
         "A", "ARTIST", "9", "[a]\nArtist=9\nx=2\nartist=3\n[b]\nartist=4\n"},
        {"only the first of duplicate sections", "[a]\nk=1\n[A]\nk=2\n", "a", "k", "3", "[a]\nk=3\n[A]\nk=2\n"},
        {"appends after the section's last line, before blank lines", "[a]\nk=1\n\n[b]\nk=3\n", "a", "new", "5",
         "[a]\nk=1\nnew=5\n\n[b]\nk=3\n"},
        {"adds to an empty last section", "[a]\n", "a", "k", "1", "[a]\nk=1\n"},
        {"creates the section at the end", "[a]\nk=1\n", "b", "k", "2", "[a]\nk=1\n[b]\nk=2\n"},
        {"ends an unterminated last line first", "[a]\nk=1", "b", "j", "2", "[a]\nk=1\n[b]\nj=2\n"},
        {"keeps CRLF", "[a]\r\nk=1\r\n", "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        {"keeps comments and odd lines", "; note\n[a]\n  odd line\nk = 1 ; x\n", "a", "k", "2",
         "; note\n[a]\n  odd line\nk=2\n"},
        {"leading blanks of the value dropped", "", "a", "k", "  v ", "[a]\nk=v \n"},
        {"value cut at a line break", "[a]\n", "a", "k", "one\r\n[evil]\nx=1", "[a]\nk=one\n"},
        {"names trimmed", "", " a ", " k ", "v", "[a]\nk=v\n"},
        {"UTF-8 stays UTF-8", "[a]\nk=Caf\xc3\xa9\n", "a", "j", QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
         "[a]\nk=Caf\xc3\xa9\nj=\xc3\xa9t\xc3\xa9\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TIniFile ini = Profile(c.before);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadBytes(ini.FileName()), c.after);
    }
}

TEST_F(ProfileTest, WriteCreatesFileAndFolders)
{
    TIniFile ini(PathOf("a/b/CDPlayer.ini"));
    ini.WriteString("12AB34CD", "artist", QString::fromUtf8("Ren\xc3\xa9"));
    EXPECT_EQ(ReadBytes(ini.FileName()), "[12AB34CD]\nartist=Ren\xc3\xa9\n");
    EXPECT_EQ(ini.ReadString("12ab34cd", "ARTIST", ""), QString::fromUtf8("Ren\xc3\xa9"));
    EXPECT_TRUE(ini.ValueExists("12AB34CD", "artist"));
}

TEST_F(ProfileTest, EraseSectionRemovesEveryCopyWithItsLines)
{
    TIniFile ini = Profile("[a]\nk=1\n[TEMPDISC]\n0=x\n\n[b]\nk=2\n[tempdisc]\n1=y");
    ini.EraseSection("TempDisc");
    EXPECT_EQ(ReadBytes(ini.FileName()), "[a]\nk=1\n[b]\nk=2\n");
    EXPECT_FALSE(ini.SectionExists("TEMPDISC"));
}

TEST_F(ProfileTest, UnchangedContentsAreNeverRewritten)
{
    TIniFile ini = Profile("[a]\nk = v\n");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.FileName()).constData(), &before), 0);
    ini.WriteString("a", "k", "v");
    ini.EraseSection("missing");
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.FileName()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadBytes(ini.FileName()), "[a]\nk = v\n");

    TIniFile absent(PathOf("none/CDPlayer.ini"));
    absent.EraseSection("TEMPDISC");
    EXPECT_FALSE(QFileInfo::exists(PathOf("none")));
}

TEST_F(ProfileTest, WindowsMadeFileReadsAndUpdatesInPlace)
{
    const QByteArray original = ReadBytes(FixturePath("windows-made.ini"));
    ASSERT_TRUE(original.contains("Ren\xe9"));
    TIniFile ini = Profile(original);

    EXPECT_EQ(ini.ReadString("12ab34cd", "Artist", ""), QString::fromUtf8("Ren\xc3\xa9 Aubry"));
    EXPECT_EQ(ini.ReadString("12AB34CD", "0", ""), QString::fromUtf8("Caf\xc3\xa9 des d\xc3\xa9lices"));
    EXPECT_EQ(ini.ReadString("other", "key", ""), "Quoted value");

    ini.WriteInteger("12AB34CD", "Random Mode", 2);
    QByteArray expected = original;
    expected.replace("Random Mode=1\r\n", "Random Mode=2\r\n");
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);

    // Text Windows-1252 can hold stays in Windows-1252, so the file keeps one encoding.
    ini.WriteString("12AB34CD", "1", QString::fromUtf8("\xc3\x89t\xc3\xa9"));
    expected.replace("1=No Name\r\n", "1=\xc9t\xe9\r\n");
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);
}

TEST_F(ProfileTest, TextOutsideWindows1252TurnsTheFileIntoUtf8)
{
    const QByteArray original = ReadBytes(FixturePath("windows-made.ini"));
    TIniFile ini = Profile(original);
    const QString japanese = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac");

    ini.WriteString("12AB34CD", "title", japanese);

    QByteArray expected = QString::fromLatin1(original).toUtf8();
    expected.replace("title=Plaisirs d'amour", "title=" + japanese.toUtf8());
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);
    EXPECT_EQ(ini.ReadString("12AB34CD", "title", ""), japanese);
    EXPECT_EQ(ini.ReadString("12AB34CD", "artist", ""), QString::fromUtf8("Ren\xc3\xa9 Aubry"));
}

TEST_F(ProfileTest, DamagedFileReadsAndIsNotMadeWorse)
{
    const QByteArray megabyteLine(1 << 20, 'x');
    const QByteArray head = QByteArray("\x00\x01\xff\xfe garbage\n[d]\n", 17);
    const QByteArray rest = megabyteLine + "\n[D]\nk=2\nj=3\ntail without end";
    TIniFile ini = Profile(head + "k=1\n" + rest);

    EXPECT_EQ(ini.ReadString("d", "k", ""), "1");
    EXPECT_EQ(ini.ReadString("d", "j", "none"), "none");

    ini.WriteString("d", "k", "4");
    EXPECT_EQ(ReadBytes(ini.FileName()), head + "k=4\n" + rest);

    ini.WriteString("e", "z", "5");
    EXPECT_EQ(ReadBytes(ini.FileName()), head + "k=4\n" + rest + "\n[e]\nz=5\n");
}

TEST_F(ProfileTest, FollowsSymbolicLinksAndKeepsPermissions)
{
    WriteBytes(PathOf("real.ini"), "[a]\nk=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("real.ini")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(PathOf("real.ini"), PathOf("link.ini")));

    TIniFile(PathOf("link.ini")).WriteString("a", "k", "2");

    EXPECT_TRUE(QFileInfo(PathOf("link.ini")).isSymLink());
    EXPECT_EQ(ReadBytes(PathOf("real.ini")), "[a]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PathOf("real.ini")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, FolderThatCannotBeMadeFailsWithTheFileName)
{
    WriteBytes(PathOf("plain"), "not a folder");
    TIniFile ini(PathOf("plain/CDPlayer.ini"));
    try {
        ini.WriteString("a", "k", "v");
        FAIL() << "the write succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), ("Unable to write to " + PathOf("plain/CDPlayer.ini")).toStdString());
    }
    EXPECT_THROW(ini.EraseSection("a"), EIniFileException) << "the failed read must not pass for a missing file";
    EXPECT_EQ(ReadBytes(PathOf("plain")), "not a folder");
}

TEST_F(ProfileTest, ReadOnlyFolderOrFileFailsAndKeepsTheOldFile)
{
    const QByteArray original = "[a]\nk=1\n[TEMPDISC]\n0=x\n";
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("open"));
    WriteBytes(PathOf("locked/CDPlayer.ini"), original);
    WriteBytes(PathOf("open/CDPlayer.ini"), original);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("locked")).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("open")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("open/CDPlayer.ini")).constData(), 0444), 0);

    for (const char* name : {"locked/CDPlayer.ini", "open/CDPlayer.ini"}) {
        SCOPED_TRACE(name);
        TIniFile ini(PathOf(name));
        const std::string message = ("Unable to write to " + ini.FileName()).toStdString();
        {
            const AsOrdinaryUser user;
            try {
                ini.WriteString("a", "k", "2");
                ADD_FAILURE() << "the write succeeded";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
            try {
                ini.EraseSection("TEMPDISC");
                ADD_FAILURE() << "the erase succeeded";
            } catch (const EIniFileException& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
            EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
        }
        EXPECT_EQ(ReadBytes(ini.FileName()), original);
    }
    EXPECT_EQ(QDir(PathOf("open")).entryList(QDir::Files | QDir::Hidden), QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"}));
    ::chmod(QFile::encodeName(PathOf("locked")).constData(), 0755);
}

TEST_F(ProfileTest, WriteInterruptedAtAnyStepLeavesOneWholeFile)
{
    const QByteArray oldContents = "[a]\r\nk=1\r\n";
    const QByteArray newContents = "[a]\r\nk=1\r\nj=2\r\n";
    const std::vector<TSafeWriteStep> beforeRename = {TSafeWriteStep::CreateTemp, TSafeWriteStep::WriteTemp,
                                                       TSafeWriteStep::SyncTemp, TSafeWriteStep::Rename};
    for (const TSafeWriteStep failing : beforeRename) {
        SCOPED_TRACE(static_cast<int>(failing));
        TIniFile ini = Profile(oldContents);
        ini.OnWriteStep = [failing](TSafeWriteStep step) { return step != failing; };
        EXPECT_THROW(ini.WriteString("a", "j", "2"), EIniFileException);
        EXPECT_EQ(ReadBytes(ini.FileName()), oldContents);
        EXPECT_EQ(Entries(), QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"})) << "no temporary file is left";
    }

    TIniFile ini = Profile(oldContents);
    ini.OnWriteStep = [](TSafeWriteStep step) { return step != TSafeWriteStep::SyncDirectory; };
    EXPECT_THROW(ini.WriteString("a", "j", "2"), EIniFileException) << "a write not known to be durable is reported";
    EXPECT_EQ(ReadBytes(ini.FileName()), newContents);
    EXPECT_EQ(Entries(), QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"}));
}

} // namespace
