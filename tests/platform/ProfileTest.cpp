/*
 * Drives TIniFile on real files and compares both the values it returns and the exact bytes it
 * leaves on disk. The tables of cases write a starting file through Profile(), make a call and
 * check the outcome. Later tests turn to what surrounds the text: links, permissions, FIFOs, size
 * limits, failing write steps, racing writers and leftover files. A write goes through a temporary
 * file that is renamed over the old one, with a .lock file beside it, so many tests also check
 * inodes, modes and folder entries. The fixture gives each test a folder of its own.
 */
#include "platform/PrivateProfile.h"

#include "FifoPartner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// An unreadable file gives a marker text instead of an empty array, so it cannot pass for an empty
// file in a comparison.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The fatal assertions leave this helper only. The test is marked as failed, but its caller
// carries on.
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

// text as Notepad saves it in "Unicode": a byte-order mark, then UTF-16.
QByteArray Utf16(const QString& text, QSysInfo::Endian order, const QByteArray& tail = {})
{
    // The mark is written in the byte order of the text: FF FE for little-endian, FE FF for
    // big-endian.
    QByteArray bytes = order == QSysInfo::LittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    // The loop runs over UTF-16 code units, so a character outside the basic plane comes out as
    // its two surrogates. As an example, U+65E5 gives E5 65 in little-endian and 65 E5 in
    // big-endian.
    for (const QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xFF);
        const char high = static_cast<char>(c.unicode() >> 8);
        if (order == QSysInfo::LittleEndian)
            bytes.append(low).append(high);
        else
            bytes.append(high).append(low);
    }
    // The tail is added as raw bytes, so a tail of one byte leaves half a code unit at the end.
    return bytes + tail;
}

QByteArray Utf16LE(const char* utf8)
{
    return Utf16(QString::fromUtf8(utf8), QSysInfo::LittleEndian);
}
QByteArray Utf16BE(const char* utf8)
{
    return Utf16(QString::fromUtf8(utf8), QSysInfo::BigEndian);
}

// lstat looks at the link itself and not at its target. On failure the status stays zeroed, so no
// file type test matches it.
struct stat LinkStatus(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    return st;
}

// Runs the scope with the file permissions of an ordinary user, since root may
// write anywhere. The saved set-user-ID keeps the way back to root.
class AsOrdinaryUser {
public:
    // Only the effective user ID changes, which is what file permission checks go by. EXPECT is
    // used because the fatal assertions of gtest do not work in constructors and destructors. When
    // the tests do not run as root, nothing is changed.
    AsOrdinaryUser() : wasRoot_(::geteuid() == 0)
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
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // The file holding bytes, as a profile.
    TIniFile Profile(const QByteArray& bytes, const QString& name = QStringLiteral("CDPlayer.ini"))
    {
        // An existing file of that name is overwritten, so a table can call this for each case and
        // start from fresh bytes.
        WriteBytes(PathOf(name), bytes);
        return TIniFile(PathOf(name));
    }

    // Hidden and System are needed to see everything: on Unix, QDir lists FIFOs, devices and
    // broken links only with System. Without it, the checks for leftovers would miss some.
    QStringList Entries(const QString& folder = {}) const
    {
        return QDir(folder.isEmpty() ? dir.path() : PathOf(folder))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

// The file is a QByteArray and not a C string because some cases hold NUL bytes.
struct ReadCase {
    const char* behaviour;
    QByteArray file;
    const char* section;
    const char* key;
    const char* def;
    QString expected;
};

// The first section of a name and the first key in it win. In "[d] k=1 [D] k=2 j=3", asking for j
// gives the default, because the second section is not searched although its name matches.
TEST_F(ProfileTest, ReadsAsWindowsDoes)
{
    // Without a byte-order mark, each line is decoded by itself: as UTF-8 if its bytes are valid
    // UTF-8, otherwise as Windows-1252. So "Caf\xe9" and "Caf\xc3\xa9" in one file both read as
    // "Café", and the overlong C0 AF reads as two characters. The NUL case passes its length of
    // 12, since a C string would end at the NUL. The last two cases use U+5B5B and U+205B, which
    // contain the byte 5B of "[": a header search by bytes instead of code units would go wrong
    // there.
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
        {"UTF-8 text", "[d]\nk=Caf\xc3\xa9 \xe6\x97\xa5\n", "d", "k", "x",
            QString::fromUtf8("Caf\xc3\xa9 \xe6\x97\xa5")},
        {"Windows-1252 text", "[d]\nk=Caf\xe9 \x80\n", "d", "k", "x", QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[d]\nk=v\n", "d", "k", "x", "v"},
        {"lone CR line ends", "[d]\rj=1\rk=v\r", "d", "k", "x", "v"},
        {"a stray Windows-1252 line leaves UTF-8 lines alone", "[d]\nj=Caf\xe9\nk=Caf\xc3\xa9\n", "d", "k", "x",
            QString::fromUtf8("Caf\xc3\xa9")},
        {"and reads as Windows-1252 itself", "[d]\nj=Caf\xe9\nk=Caf\xc3\xa9\n", "d", "j", "x",
            QString::fromUtf8("Caf\xc3\xa9")},
        {"an overlong UTF-8 form is Windows-1252", "[d]\nk=\xc0\xaf\n", "d", "k", "x",
            QString::fromUtf8("\xc3\x80\xc2\xaf")},
        {"a UTF-8 surrogate is Windows-1252", "[d]\nk=\xed\xa0\x80\n", "d", "k", "x",
            QString::fromUtf8("\xc3\xad\xc2\xa0\xe2\x82\xac")},
        {"a cut UTF-8 sequence is Windows-1252", "[d]\nk=Caf\xc3\n", "d", "k", "x", QString::fromUtf8("Caf\xc3\x83")},
        {"UTF-16 little-endian", Utf16LE("[d]\r\nK = \"Caf\xc3\xa9 \xe6\x97\xa5\"\r\n"), "D", "k", "x",
            QString::fromUtf8("Caf\xc3\xa9 \xe6\x97\xa5")},
        {"UTF-16 big-endian", Utf16BE("[a]\r\nk=1\r\n[d]\r\nk=\xf0\x9f\x8e\xb5\r\n"), "d", "k", "x",
            QString::fromUtf8("\xf0\x9f\x8e\xb5")},
        {"UTF-16 with lone CR line ends", Utf16LE("[d]\rk=v\r"), "d", "k", "x", "v"},
        {"a [ in an entry starts no section", "[d]\nk=[x]\nj=1\n[x]\nk=v\n", "d", "j", "x", "1"},
        {"nor one after other text", "[d]\nsee [x]\nj=1\n", "d", "j", "x", "1"},
        {"a header after tabs and form feeds", "[a]\n\t\f[d]\nk=v\n", "d", "k", "x", "v"},
        {"a header right after a lone CR", "[a]\rk=1\r[d]\rk=v\r", "d", "k", "x", "v"},
        {"UTF-16 units holding the byte of [ start no section",
            Utf16LE("[d]\r\nk=\xe5\xad\x9b\xe2\x81\x9b[x]\r\nj=v\r\n[x]\r\nj=w\r\n"), "d", "j", "x", "v"},
        {"and in big-endian", Utf16BE("[d]\r\nk=\xe5\xad\x9b\xe2\x81\x9b\r\n  [x]\r\nj=w\r\n"), "x", "j", "y", "w"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A new object for each case, so nothing read from the previous file can carry over.
        const TIniFile ini = Profile(c.file);
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected);
    }
}

// Only the file's first line may open with a byte-order mark; elsewhere U+FEFF is text.
TEST_F(ProfileTest, KeyOpeningWithUFeffIsFoundAgain)
{
    // The header takes the first line, so the key lands on the second, where EF BB BF is the UTF-8
    // form of U+FEFF and not a mark.
    TIniFile ini = Profile("[d]\n");
    const QString key = QChar(0xFEFF) + QStringLiteral("k");
    ini.WriteString("d", key, "v");
    EXPECT_EQ(ini.ReadString("d", key, "x"), "v");
    // If the character were stripped while reading, the key would not match and this write would
    // add a second line.
    ini.WriteString("d", key, "w");
    EXPECT_EQ(ReadBytes(PathOf("CDPlayer.ini")), "[d]\n\xEF\xBB\xBFk=w\n") << "the entry is replaced, not added again";
}

// The line holding FF is Windows-1252, and a rewritten line normally keeps its encoding. Here that
// would give E9 80 80, which the next read would take for the single UTF-8 character U+9000. The
// writer must therefore check how the bytes would read back and use UTF-8 instead.
TEST_F(ProfileTest, AWindows1252LineWhoseBytesReadAsUtf8IsWrittenAsUtf8)
{
    // "é€€" is E9 80 80 in Windows-1252: valid UTF-8 for another character.
    TIniFile ini = Profile("[s]\nk=\xFF\n");
    const QString value = QStringLiteral("\u00E9\u20AC\u20AC");
    ini.WriteString("s", "k", value);
    EXPECT_EQ(ini.ReadString("s", "k", "x"), value);
}

// A missing file acts as an empty one, and reading must not create it.
TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    const TIniFile ini(PathOf("absent.ini"));
    EXPECT_EQ(ini.ReadString("12AB34CD", "artist", "Unknow"), "Unknow");
    EXPECT_EQ(ini.ReadInteger("12AB34CD", "Random Mode", 1), 1);
    EXPECT_FALSE(ini.SectionExists("12AB34CD"));
    EXPECT_FALSE(ini.ValueExists("12AB34CD", "artist"));
    EXPECT_FALSE(QFileInfo::exists(PathOf("absent.ini")));
}

// The quotes are dropped before the value is cut: 1023 characters in quotes come back whole,
// although the raw value is 1025 long.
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
    // Each of the 1023 characters kept takes two UTF-16 units, which makes 2046. Ending on a low
    // surrogate shows that the last pair is whole.
    EXPECT_EQ(read.size(), 2046);
    EXPECT_TRUE(read.back().isLowSurrogate());
}

// "0x1F" gives 31 and "$10" gives 16, as both prefixes mean hexadecimal. Text that is no number,
// and an empty value, give the default.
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

// The field after holds the whole file, so a case also fails when a line it did not mean to touch
// has changed.
struct WriteCase {
    const char* behaviour;
    QByteArray before;
    const char* section;
    const char* key;
    QString value;
    QByteArray after;
};

// A rewritten line keeps the key as the file spells it, but loses the blanks around "=" and
// whatever followed the old value: "k = 1 ; x" becomes "k=2". A new key goes behind the last line
// of its section that is not blank, with the line ends the file uses. A value is cut at its first
// line break, so it cannot add entries or sections of its own.
TEST_F(ProfileTest, WritesAsWindowsDoesKeepingOtherLines)
{
    // A rewritten line keeps its encoding as long as the text fits. A new line takes the encoding
    // of the majority of lines that show one, and a tie gives UTF-8. With "k=Caf\xe9" as the one
    // such line, a new "été" is written as E9 74 E9. A UTF-8 mark outweighs the majority, and text
    // that Windows-1252 cannot hold is UTF-8 in its own line. UTF-16 files stay UTF-16 throughout,
    // and an odd byte at their end is dropped.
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
        {"keeps lone CR line ends", "[a]\rk=1\r", "a", "j", "2", "[a]\rk=1\rj=2\r"},
        {"a new line takes the majority's Windows-1252", "[a]\nk=Caf\xe9\n", "b", "j",
            QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "[a]\nk=Caf\xe9\n[b]\nj=\xe9t\xe9\n"},
        {"text Windows-1252 cannot hold is UTF-8 in its line only", "[a]\nk=Caf\xe9\n", "a", "j",
            QString::fromUtf8("\xe6\x97\xa5"), "[a]\nk=Caf\xe9\nj=\xe6\x97\xa5\n"},
        {"a tie between the encodings writes UTF-8", "[a]\nk=\xc3\xa9\nj=\xe9\n", "a", "l",
            QString::fromUtf8("\xc3\xbc"), "[a]\nk=\xc3\xa9\nj=\xe9\nl=\xc3\xbc\n"},
        {"a UTF-8 byte-order mark writes UTF-8", "\xEF\xBB\xBF[a]\nk=\xe9\n", "a", "j", QString::fromUtf8("\xc3\xbc"),
            "\xEF\xBB\xBF[a]\nk=\xe9\nj=\xc3\xbc\n"},
        {"a rewritten UTF-8 line stays UTF-8 among Windows-1252 lines", "[a]\nk=\xc3\xa9\nj=\xe9\nl=\xe9\n", "a", "k",
            QString::fromUtf8("\xc3\xa8"), "[a]\nk=\xc3\xa8\nj=\xe9\nl=\xe9\n"},
        {"a rewritten Windows-1252 line stays so among UTF-8 lines", "[a]\nk=\xe9\nj=\xc3\xa9\nl=\xc3\xa9\n", "a", "k",
            QString::fromUtf8("\xc3\xa8"), "[a]\nk=\xe8\nj=\xc3\xa9\nl=\xc3\xa9\n"},
        {"UTF-16 stays UTF-16 with its mark and line ends", Utf16LE("[a]\r\nk=1\r\n"), "a", "j",
            QString::fromUtf8("\xe6\x97\xa5"), Utf16LE("[a]\r\nk=1\r\nj=\xe6\x97\xa5\r\n")},
        {"UTF-16 big-endian rewritten in place", Utf16BE("[a]\r\nk=1\r\n[b]\r\n"), "a", "k", "22",
            Utf16BE("[a]\r\nk=22\r\n[b]\r\n")},
        {"UTF-16 half a code unit at the end is dropped",
            Utf16(QStringLiteral("[a]\nk=1"), QSysInfo::LittleEndian, "X"), "b", "j", "2",
            Utf16LE("[a]\nk=1\n[b]\nj=2\n")},
        {"and the line end before it kept as it is", Utf16(QStringLiteral("[a]\rk=1\r"), QSysInfo::LittleEndian, "X"),
            "b", "j", "2", Utf16LE("[a]\rk=1\r[b]\rj=2\r")},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TIniFile ini = Profile(c.before);
        ini.WriteString(c.section, c.key, c.value);
        // The bytes are compared instead of reading the value back, which would not show a changed
        // encoding or line end.
        EXPECT_EQ(ReadBytes(ini.FileName()), c.after);
    }
}

// Neither a nor a/b exists beforehand. A file made from nothing is UTF-8 without a mark and has LF
// line ends.
TEST_F(ProfileTest, WriteCreatesFileAndFolders)
{
    TIniFile ini(PathOf("a/b/CDPlayer.ini"));
    ini.WriteString("12AB34CD", "artist", QString::fromUtf8("Ren\xc3\xa9"));
    EXPECT_EQ(ReadBytes(ini.FileName()), "[12AB34CD]\nartist=Ren\xc3\xa9\n");
    EXPECT_EQ(ini.ReadString("12ab34cd", "ARTIST", ""), QString::fromUtf8("Ren\xc3\xa9"));
    EXPECT_TRUE(ini.ValueExists("12AB34CD", "artist"));
}

// Unlike reads and writes, which stop at the first section of a name, erasing takes every copy.
// Each goes from its header up to the next one, including the blank line before [b] and the
// unterminated "1=y" at the end.
TEST_F(ProfileTest, EraseSectionRemovesEveryCopyWithItsLines)
{
    TIniFile ini = Profile("[a]\nk=1\n[TEMPDISC]\n0=x\n\n[b]\nk=2\n[tempdisc]\n1=y");
    ini.EraseSection("TempDisc");
    EXPECT_EQ(ReadBytes(ini.FileName()), "[a]\nk=1\n[b]\nk=2\n");
    EXPECT_FALSE(ini.SectionExists("TEMPDISC"));
}

// A write renames a new file into place, so an unchanged inode shows that none took place. The
// comparison is by value: "k = v" already holds v, and its blanks stay as they are.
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

    // Erasing from a missing file has nothing to do, so it must create neither the file nor its
    // folder.
    TIniFile absent(PathOf("none/CDPlayer.ini"));
    absent.EraseSection("TEMPDISC");
    EXPECT_FALSE(QFileInfo::exists(PathOf("none")));
}

TEST_F(ProfileTest, WindowsMadeFileReadsAndUpdatesInPlace)
{
    const QByteArray original = ReadBytes(FixturePath("windows-made.ini"));
    // Makes sure that the fixture still holds Windows-1252 bytes. A copy converted to UTF-8 would
    // make the encoding checks below meaningless.
    ASSERT_TRUE(original.contains("Ren\xe9"));
    TIniFile ini = Profile(original);

    EXPECT_EQ(ini.ReadString("12ab34cd", "Artist", ""), QString::fromUtf8("Ren\xc3\xa9 Aubry"));
    EXPECT_EQ(ini.ReadString("12AB34CD", "0", ""), QString::fromUtf8("Caf\xc3\xa9 des d\xc3\xa9lices"));
    EXPECT_EQ(ini.ReadString("other", "key", ""), "Quoted value");

    ini.WriteInteger("12AB34CD", "Random Mode", 2);
    // The expected file is the original with one piece exchanged, so each other byte is checked
    // too. replace() changes all matches, so the text searched for must occur once in the fixture.
    QByteArray expected = original;
    expected.replace("Random Mode=1\r\n", "Random Mode=2\r\n");
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);

    // Text Windows-1252 can hold stays in Windows-1252, so the file keeps one encoding.
    ini.WriteString("12AB34CD", "1", QString::fromUtf8("\xc3\x89t\xc3\xa9"));
    // É and é are the single bytes C9 and E9, as the rewritten line was Windows-1252 before.
    expected.replace("1=No Name\r\n", "1=\xc9t\xe9\r\n");
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);
}

TEST_F(ProfileTest, TextOutsideWindows1252IsUtf8InItsLineOnly)
{
    const QByteArray original = ReadBytes(FixturePath("windows-made.ini"));
    TIniFile ini = Profile(original);
    const QString japanese = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac");

    ini.WriteString("12AB34CD", "title", japanese);
    QByteArray expected = original;
    // The bytes around the title stay as they were, so the file now mixes two encodings line by
    // line.
    expected.replace("title=Plaisirs d'amour", "title=" + japanese.toUtf8());
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);
    EXPECT_EQ(ini.ReadString("12AB34CD", "title", ""), japanese);
    // The artist line still has to read as Windows-1252 although the file now holds a UTF-8 line.
    EXPECT_EQ(ini.ReadString("12AB34CD", "artist", ""), QString::fromUtf8("Ren\xc3\xa9 Aubry"));

    // Most lines are still Windows-1252, so new text that fits goes out so.
    ini.WriteString("12AB34CD", "2", QString::fromUtf8("D\xc3\xa9j\xc3\xa0"));
    // Key 2 is new, so it goes behind "Random Mode=1", the last entry of its section, with the
    // CRLF of the file.
    expected.replace("Random Mode=1\r\n", "Random Mode=1\r\n2=D\xe9j\xe0\r\n");
    EXPECT_EQ(ReadBytes(ini.FileName()), expected);
}

// Section names are compared after each line is decoded by itself, so C3 A9 and E9 both name the
// section é. Reading finds the first and erasing removes both.
TEST_F(ProfileTest, WhichSectionIsFoundNeverDependsOnOtherLines)
{
    const QString e = QString::fromUtf8("\xc3\xa9");
    // The same name twice, once in each encoding: both are that section.
    TIniFile erased = Profile("[\xc3\xa9]\nk=1\n[x]\nk=2\n[\xe9]\nk=3\n");
    EXPECT_EQ(erased.ReadString(e, "k", ""), "1");
    erased.EraseSection(e);
    EXPECT_EQ(ReadBytes(erased.FileName()), "[x]\nk=2\n");
    EXPECT_FALSE(erased.SectionExists(e));

    // Rewriting the one Windows-1252 line leaves the UTF-8 section as it was found.
    TIniFile edited = Profile("[x]\nk=Caf\xe9\n[\xc3\xa9]\nname=utf8\n", "edited.ini");
    EXPECT_EQ(edited.ReadString(e, "name", "none"), "utf8");
    // This removes the last Windows-1252 line. If the encoding were judged for the file as a
    // whole, the section é would be found before this write but not after it, or the other way
    // round.
    edited.WriteString("x", "k", "plain");
    EXPECT_EQ(edited.ReadString(e, "name", "none"), "utf8");
    EXPECT_EQ(ReadBytes(edited.FileName()), "[x]\nk=plain\n[\xc3\xa9]\nname=utf8\n");
}

// Garbage, NUL bytes and a very long line without "=" are carried through a write untouched, while
// the entries around them can still be read and changed.
TEST_F(ProfileTest, DamagedFileReadsAndIsNotMadeWorse)
{
    const QByteArray megabyteLine(1 << 20, 'x');
    // The length of 17 is given because the text begins with a NUL. FF FE stands at the third
    // byte, not at the start, so it is no byte-order mark.
    const QByteArray head = QByteArray("\x00\x01\xff\xfe garbage\n[d]\n", 17);
    const QByteArray rest = megabyteLine + "\n[D]\nk=2\nj=3\ntail without end";
    TIniFile ini = Profile(head + "k=1\n" + rest);

    EXPECT_EQ(ini.ReadString("d", "k", ""), "1");
    // The key j stands under the second [D], which a read does not reach.
    EXPECT_EQ(ini.ReadString("d", "j", "none"), "none");

    ini.WriteString("d", "k", "4");
    EXPECT_EQ(ReadBytes(ini.FileName()), head + "k=4\n" + rest);

    // The file ends without a line end, so one has to be added first. Otherwise "[e]" would be
    // glued to the last line and would not be a header.
    ini.WriteString("e", "z", "5");
    EXPECT_EQ(ReadBytes(ini.FileName()), head + "k=4\n" + rest + "\n[e]\nz=5\n");
}

// A damaged UTF-16 file ends in half a code unit after a header: the header still names its
// section, so a write adds to that section instead of a second one the read never reaches.
TEST_F(ProfileTest, AHeaderBeforeHalfACodeUnitAtTheEndIsItsSection)
{
    // The tails are odd bytes that could be mistaken for text: a zero byte, a "]" and 0D, the low
    // half of a little-endian CR. None may become part of the header or count as a line end. In
    // the NUL case the section name ends at the NUL and is therefore empty, and writing an empty
    // key with an empty value gives the line "=".
    const std::vector<WriteCase> cases = {
        {"an empty name", Utf16(QStringLiteral("[]"), QSysInfo::LittleEndian, "X"), "", "k", "v", Utf16LE("[]\nk=v\n")},
        {"an empty name after lone CR lines, big-endian",
            Utf16(QStringLiteral("[a]\rk=1\r[]"), QSysInfo::BigEndian, QByteArray(1, 0)), "", "k", "v",
            Utf16BE("[a]\rk=1\r[]\rk=v\r")},
        {"a name cut at a NUL", Utf16(QStringLiteral("[x]\r\n[") + QChar(0) + "tail]", QSysInfo::LittleEndian, "]"), "",
            "", "",
            Utf16(QStringLiteral("[x]\r\n[") + QChar(0) + QStringLiteral("tail]\r\n=\r\n"), QSysInfo::LittleEndian)},
        {"a disc's section", Utf16(QStringLiteral("[a]\r\nk=1\r\n[12AB34CD]"), QSysInfo::LittleEndian, "\x0D"),
            "12ab34cd", "0", "Track", Utf16LE("[a]\r\nk=1\r\n[12AB34CD]\r\n0=Track\r\n")},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TIniFile ini = Profile(c.before);
        // Asked before the write, so the section must be found in the damaged file itself and not
        // in the repaired one.
        EXPECT_TRUE(ini.SectionExists(c.section));
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.value);
        EXPECT_EQ(ReadBytes(ini.FileName()), c.after);
    }
}

// Renaming the new file onto the path as given would replace the link with a plain file, so the
// target has to be found first. The mode 0640 differs from the 0644 a new file gets under the
// common umask 022, which shows that the old mode was carried over.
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

// A plain file stands where the folder should be, so the path can be neither created nor read.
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
    // Erasing from a missing file returns quietly, so this error has to be told apart from a
    // missing file.
    EXPECT_THROW(ini.EraseSection("a"), EIniFileException) << "the failed read must not pass for a missing file";
    EXPECT_EQ(ReadBytes(PathOf("plain")), "not a folder");
}

// Two different obstacles. In locked the folder refuses new files although the file itself is
// writable by its owner. In open the folder allows the rename, which does not look at the mode of
// the file replaced, so the write must check the file's own permission.
TEST_F(ProfileTest, ReadOnlyFolderOrFileFailsAndKeepsTheOldFile)
{
    const QByteArray original = "[a]\nk=1\n[TEMPDISC]\n0=x\n";
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("open"));
    WriteBytes(PathOf("locked/CDPlayer.ini"), original);
    WriteBytes(PathOf("open/CDPlayer.ini"), original);
    // QTemporaryDir makes its folder accessible to its owner alone. The ordinary user has to get
    // through it to reach the two folders inside.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The mode is set back at the end of the test so that the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("locked")).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("open")).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(PathOf("open/CDPlayer.ini")).constData(), 0444), 0);

    for (const char* name : {"locked/CDPlayer.ini", "open/CDPlayer.ini"}) {
        SCOPED_TRACE(name);
        TIniFile ini(PathOf(name));
        const std::string message = ("Unable to write to " + ini.FileName()).toStdString();
        {
            // The inner scope gives root back before the checks and the cleanup that follow.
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
            // A refused write leaves the object usable, and it still reads the old value.
            EXPECT_EQ(ini.ReadString("a", "k", ""), "1");
        }
        EXPECT_EQ(ReadBytes(ini.FileName()), original);
    }
    // The lock file is made before the write is refused and stays behind, but no temporary file
    // does.
    EXPECT_EQ(QDir(PathOf("open")).entryList(QDir::Files | QDir::Hidden),
        QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"}));
    ::chmod(QFile::encodeName(PathOf("locked")).constData(), 0755);
}

// A hook that returns false makes that step fail. Up to and including the rename, a failure leaves
// the old contents; after it, the new contents are in place.
TEST_F(ProfileTest, WriteInterruptedAtAnyStepLeavesOneWholeFile)
{
    const QByteArray oldContents = "[a]\r\nk=1\r\n";
    const QByteArray newContents = "[a]\r\nk=1\r\nj=2\r\n";
    const std::vector<TSafeWriteStep> beforeRename = {TSafeWriteStep::CreateTemp, TSafeWriteStep::WriteTemp,
        TSafeWriteStep::SyncTemp, TSafeWriteStep::Rename};
    for (const TSafeWriteStep failing : beforeRename) {
        SCOPED_TRACE(static_cast<int>(failing));
        TIniFile ini = Profile(oldContents);
        // The step fails by its kind, so the steps before it are really carried out and their
        // traces must be cleared away.
        ini.OnWriteStep = [failing](TSafeWriteStep step) { return step != failing; };
        EXPECT_THROW(ini.WriteString("a", "j", "2"), EIniFileException);
        EXPECT_EQ(ReadBytes(ini.FileName()), oldContents);
        EXPECT_EQ(Entries(), QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"})) << "no temporary file is left";
    }

    TIniFile ini = Profile(oldContents);
    // The rename has already happened when the directory is synced, so the caller gets an
    // exception although the new contents are visible. An exception therefore does not prove that
    // the file is unchanged.
    ini.OnWriteStep = [](TSafeWriteStep step) { return step != TSafeWriteStep::SyncDirectory; };
    EXPECT_THROW(ini.WriteString("a", "j", "2"), EIniFileException) << "a write not known to be durable is reported";
    EXPECT_EQ(ReadBytes(ini.FileName()), newContents);
    EXPECT_EQ(Entries(), QStringList({"CDPlayer.ini", "CDPlayer.ini.lock"}));
}

// The write refused with the message of a refused write, in either form.
void ExpectWritesRefused(TIniFile& ini)
{
    const std::string message = ("Unable to write to " + ini.FileName()).toStdString();
    try {
        // ADD_FAILURE does not end the function, so the erase below is tried even when this write
        // wrongly succeeds.
        ini.WriteString("d", "k", "written");
        ADD_FAILURE() << "the write succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    try {
        ini.EraseSection("d");
        ADD_FAILURE() << "the erase succeeded";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// The type has to be checked before anything is read, as a FIFO can block its reader and hands out
// its data only once.
TEST_F(ProfileTest, FifoIsNeverReadNorReplacedAndIsReportedOncePerFile)
{
    const QStringList fifos = {PathOf("CDPlayer.ini"), PathOf("other.ini")};
    for (const QString& fifo : fifos)
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    // The capture spans both files, to show that the report is made once for each file and not
    // once for the whole process.
    testing::internal::CaptureStderr();
    for (const QString& fifo : fifos) {
        // The partner's value differs from the default asked for, so a read that took data from
        // the FIFO would show.
        const FifoPartner partner(fifo, "[d]\nk=from the fifo\n");
        TIniFile ini(fifo);
        EXPECT_EQ(ini.ReadString("d", "k", "default"), "default");
        EXPECT_EQ(ini.ReadInteger("d", "k", 7), 7);
        EXPECT_FALSE(ini.SectionExists("d"));
        EXPECT_FALSE(ini.ValueExists("d", "k"));
        ExpectWritesRefused(ini);
    }
    const QString report = QString::fromStdString(testing::internal::GetCapturedStderr());

    for (const QString& fifo : fifos) {
        SCOPED_TRACE(qPrintable(fifo));
        EXPECT_TRUE(S_ISFIFO(LinkStatus(fifo).st_mode));
        EXPECT_EQ(report.count(fifo + " (not a regular file)"), 1) << qPrintable(report);
    }
    // Six calls on each file, four reads and two writes, lead to one line for each, which makes
    // two in all.
    EXPECT_EQ(report.count('\n'), 2) << qPrintable(report);
    // The refusal comes before the lock file is made, unlike that of the read-only file above.
    EXPECT_EQ(Entries(), QStringList({"CDPlayer.ini", "other.ini"})) << "no lock or temporary file beside them";
}

TEST_F(ProfileTest, FileOver64MegabytesIsNeverReadNorReplaced)
{
    constexpr off_t limit = off_t(64) << 20;
    // The limit of 64 << 20, or 67108864 bytes, is itself still allowed; one byte more is refused.
    for (const off_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        const QString path = PathOf(QStringLiteral("%1.ini").arg(size));
        WriteBytes(path, "[d]\nk=v\n");
        // Extending with truncate fills the file with zero bytes, which file systems commonly keep
        // as a hole, so the size costs little disk space.
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
        TIniFile ini(path);
        if (size == limit) {
            EXPECT_EQ(ini.ReadString("d", "k", "default"), "v");
            continue;
        }
        EXPECT_EQ(ini.ReadString("d", "k", "default"), "default");
        ExpectWritesRefused(ini);
        EXPECT_EQ(LinkStatus(path).st_size, size);
        // The size alone would not show a file rewritten in place, so its start is checked as
        // well.
        EXPECT_TRUE(ReadBytes(path).startsWith("[d]\nk=v\n"));
    }
}

// make creates the target at the full path it is given and returns false if it cannot.
struct LinkTargetCase {
    const char* behaviour;
    const char* target; // what the link says, relative to the test's folder
    std::function<bool(const QString&)> make;
    bool needsRoot = false;
};

TEST_F(ProfileTest, LinkToAnythingButARegularFileIsNeverWritten)
{
    // Creates nothing, for the cases whose target is to be missing or is the link itself.
    const auto none = [](const QString&) { return true; };
    const std::vector<LinkTargetCase> cases = {
        {"a FIFO", "fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; }},
        {"a folder", "folder", [](const QString& p) { return QDir().mkdir(p); }},
        // A node of its own rather than /dev/null, so that a fault harms nothing.
        {"a device", "null",
            [](const QString& p) {
                return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
            },
            true},
        {"a missing file in a missing folder", "gone/CDPlayer.ini", none},
        {"itself", "link.ini", none},
    };
    for (const LinkTargetCase& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // Making a device node needs root, so this case is skipped for other users instead of
        // failing.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("only root can make %s: that case is left out\n", c.behaviour);
            continue;
        }
        const QString target = PathOf(c.target);
        if (!c.make(target)) {
            ADD_FAILURE() << "cannot make the target";
            continue;
        }
        const QString link = PathOf("link.ini");
        // All cases use the same link name, and symlink fails if that name is taken.
        QFile::remove(link);
        // The target is stored as a relative name, which is resolved from the folder the link
        // stands in.
        ASSERT_EQ(::symlink(c.target, QFile::encodeName(link).constData()), 0);
        // Taken once the link and its target exist, so anything that appears later was made by
        // TIniFile.
        const QStringList before = Entries();
        // exists() follows links, so a missing target and a link to itself both give 0, and the
        // type check below is left out for them.
        const mode_t targetType = QFileInfo::exists(target) ? LinkStatus(target).st_mode & S_IFMT : 0;
        std::optional<FifoPartner> partner;
        if (S_ISFIFO(targetType))
            partner.emplace(target, "[d]\nk=from the fifo\n");

        TIniFile ini(link);
        EXPECT_EQ(ini.ReadString("d", "k", "default"), "default");
        ExpectWritesRefused(ini);

        EXPECT_TRUE(S_ISLNK(LinkStatus(link).st_mode));
        if (targetType != 0) {
            EXPECT_EQ(LinkStatus(target).st_mode & S_IFMT, targetType);
        }
        // This includes the missing folder: WriteString() makes the folders of a plain path, but
        // not those a link points into.
        EXPECT_EQ(Entries(), before) << "nothing is made beside the link or its target";
    }
}

TEST_F(ProfileTest, LinkToARegularOrMissingFileWritesItsTarget)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("names"));
    WriteBytes(PathOf("names/real.ini"), "[a]\nk=1\n");
    ASSERT_EQ(::symlink("names/second.ini", QFile::encodeName(PathOf("chain.ini")).constData()), 0);
    // This second link is read from within names, so its "real.ini" means names/real.ini.
    // Resolving it against the folder of the first link would give the wrong file.
    ASSERT_EQ(::symlink("real.ini", QFile::encodeName(PathOf("names/second.ini")).constData()), 0);
    ASSERT_EQ(::symlink("names/new.ini", QFile::encodeName(PathOf("dangling.ini")).constData()), 0);

    TIniFile(PathOf("chain.ini")).WriteString("a", "k", "2");
    // The target is missing but its folder exists, so the write creates the target and keeps the
    // link.
    TIniFile(PathOf("dangling.ini")).WriteString("a", "k", "3");

    EXPECT_EQ(ReadBytes(PathOf("names/real.ini")), "[a]\nk=2\n");
    EXPECT_EQ(ReadBytes(PathOf("names/new.ini")), "[a]\nk=3\n");
    for (const char* link : {"chain.ini", "names/second.ini", "dangling.ini"})
        EXPECT_TRUE(S_ISLNK(LinkStatus(PathOf(link)).st_mode)) << link;
}

TEST_F(ProfileTest, WritersRacingOnOneFileLoseNoUpdate)
{
    // Each writer edits what it read before taking the lock; the other's file
    // replaced in between must be edited instead, or its update is lost.
    const QString path = PathOf("CDPlayer.ini");
    constexpr int kWrites = 150;
    // Each thread has its own TIniFile, so they meet only through the files on disk. The file does
    // not exist at first, so its creation is raced as well.
    const auto writer = [&](const QString& prefix) {
        TIniFile ini(path);
        for (int i = 0; i < kWrites; ++i)
            ini.WriteString("disc", prefix + QString::number(i), "v");
    };
    std::thread first(writer, QStringLiteral("a"));
    std::thread second(writer, QStringLiteral("b"));
    first.join();
    second.join();
    const TIniFile ini(path);
    // The 300 keys, a0 to a149 and b0 to b149, are counted so that a failure prints one number
    // instead of a line for each lost key.
    int missing = 0;
    for (int i = 0; i < kWrites; ++i) {
        for (const char* prefix : {"a", "b"})
            missing += !ini.ValueExists("disc", prefix + QString::number(i));
    }
    EXPECT_EQ(missing, 0);
}

// Names count as leftovers if one to seven lower-case letters or digits stand between
// "CDPlayer.ini." and ".tmp". The stale names test both ends of that range. The others each break
// the pattern in one way, such as capitals, eight characters, no characters or another file's
// name, and must stay.
TEST_F(ProfileTest, TemporariesLeftByAKilledWriterAreRemovedBeforeTheNextWrite)
{
    const QStringList stale = {"CDPlayer.ini.0.tmp", "CDPlayer.ini.abc123.tmp", "CDPlayer.ini.1z141z3.tmp"};
    const QStringList others = {"CDPlayer.ini", "CDPlayer.ini.ABC.tmp", "CDPlayer.ini.12345678.tmp",
        "CDPlayer.ini..tmp", "CDPlayer.ini.a-b.tmp", "CDPlayer.ini.abc.tmp.old", "CDPlayer.ini.abc",
        "cdplayer.ini.abc.tmp", "Other.ini.abc.tmp", "xCDPlayer.ini.abc.tmp"};
    for (const QString& name : stale + others)
        WriteBytes(PathOf(name), "[a]\nk=1\n");
    // The name fits the pattern, but it is a folder and must stay too.
    ASSERT_TRUE(QDir(dir.path()).mkdir("CDPlayer.ini.dir.tmp"));

    TIniFile ini(PathOf("CDPlayer.ini"));
    ini.WriteString("a", "k", "2");

    QStringList expected = others + QStringList({"CDPlayer.ini.dir.tmp", "CDPlayer.ini.lock"});
    QStringList entries = Entries();
    // Both lists are sorted in the same way, as QDir may order names differently.
    expected.sort();
    entries.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(ReadBytes(ini.FileName()), "[a]\nk=2\n");
    // A file with a similar name must keep its contents as well as its place.
    EXPECT_EQ(ReadBytes(PathOf("CDPlayer.ini.abc")), "[a]\nk=1\n");
}

} // namespace
