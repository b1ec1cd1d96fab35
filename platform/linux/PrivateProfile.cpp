/*
 * Reads and edits settings kept in INI text files. A read loads the whole file, splits it into raw
 * lines and parses them in turn until the section and key turn up; nothing is cached between
 * calls. A write is packed as an Edit, which changes the line list and returns whether it changed
 * anything. ModifyFile first tries the edit on an unlocked copy to skip needless writes, then runs
 * it again under a lock on fresh bytes, so an edit must depend only on the lines it is given. The
 * result goes to a temporary file that is renamed over the old one.
 */
#include "platform/PrivateProfile.h"

#include "platform/StrToInt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counted in characters by LimitLength, so a value made of surrogate pairs may fill 2046 UTF-16
// units. It applies to reading only: WriteString stores longer values whole.
constexpr qsizetype kMaxValueLength = 1023;

// ---- Text encodings ------------------------------------------------------

// Windows-1252 0x80..0x9F. The five unassigned bytes map to the C1 control of
// the same number, as Windows' own conversion does, so every byte round-trips.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Pure ASCII and empty input pass too, so such files count as UTF-8. Stateless makes a sequence
// cut off at the end an error instead of being held back for a next call.
bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: converting its result to QString is what runs it, and hasError()
    // means nothing before that.
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes outside 0x80..0x9F equal their code points: 0xE9 becomes U+00E9, while 0x80 is
        // looked up at index 0 and becomes U+20AC.
        text[i] = (b >= 0x80 && b < 0xA0) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

// The inverse of the decoding table: U+20AC is found at index 0 and gives 0x80. U+0080 is not in
// the table, so it has no byte and gives nullopt.
std::optional<char> Windows1252Byte(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == u)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

// All or nothing: a single character without a byte, such as half of a surrogate pair, makes the
// whole result nullopt.
std::optional<QByteArray> EncodeWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const std::optional<char> b = Windows1252Byte(c);
        if (!b)
            return std::nullopt;
        bytes.append(*b);
    }
    return bytes;
}

// ---- Lines of a profile file -----------------------------------------------

struct RawLine {
    QByteArray text; // without the line end
    QByteArray end;  // "\n", "\r\n", or empty for a last line without one
};

// The line texts stay undecoded, in the encoding named by utf8, so joining them again gives back
// the same bytes for lines no edit has touched.
struct ProfileFile {
    QList<RawLine> lines;
    bool utf8 = true;
    QByteArray lineEnd = "\n";
};

// Cuts at '\n' only; a lone '\r' stays in the text. "a=1\r\nb" gives {"a=1", "\r\n"} and {"b",
// ""}. A final newline adds no empty line after it, and empty input gives no lines.
ProfileFile SplitLines(const QByteArray& bytes)
{
    ProfileFile file;
    file.utf8 = IsValidUtf8(bytes);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', pos);
        if (newline < 0) {
            file.lines.append({bytes.mid(pos), {}});
            break;
        }
        // The newline > pos test keeps an empty line from looking at the byte before it, which at
        // the start of the file would be index -1.
        const bool crlf = newline > pos && bytes[newline - 1] == '\r';
        const qsizetype textEnd = crlf ? newline - 1 : newline;
        file.lines.append({bytes.mid(pos, textEnd - pos), crlf ? QByteArray("\r\n") : QByteArray("\n")});
        pos = newline + 1;
    }
    // The first line decides the ending of all added lines. Without one to copy, "\n" stays.
    if (!file.lines.isEmpty() && !file.lines.front().end.isEmpty())
        file.lineEnd = file.lines.front().end;
    return file;
}

QByteArray JoinLines(const ProfileFile& file)
{
    QByteArray bytes;
    for (const RawLine& line : file.lines)
        bytes += line.text + line.end;
    return bytes;
}

QString DecodeLine(const ProfileFile& file, qsizetype index)
{
    QByteArrayView text = file.lines[index].text;
    if (!file.utf8)
        return DecodeWindows1252(text);
    // A byte order mark would hide the '[' of a section header on the first line. It is dropped
    // from the decoded text only; the raw line keeps it.
    if (index == 0 && text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    return QString::fromUtf8(text);
}

bool HasWindows1252Codes(std::initializer_list<QString> texts)
{
    for (const QString& text : texts) {
        if (!EncodeWindows1252(text))
            return false;
    }
    return true;
}

// Makes sure the texts about to be added can be encoded in the file's encoding.
void PrepareEncoding(ProfileFile& file, std::initializer_list<QString> texts)
{
    // A Windows-1252 file keeps its encoding while the new texts fit into it. One that does not
    // fit converts every line to UTF-8, because a file can have only one encoding.
    if (file.utf8 || HasWindows1252Codes(texts))
        return;
    for (RawLine& line : file.lines)
        line.text = DecodeWindows1252(line.text).toUtf8();
    file.utf8 = true;
}

// PrepareEncoding must have seen the text first; otherwise a character without a Windows-1252 byte
// turns the whole line into an empty one.
QByteArray EncodeLine(const ProfileFile& file, const QString& text)
{
    return file.utf8 ? text.toUtf8() : EncodeWindows1252(text).value_or(QByteArray());
}

void InsertLine(ProfileFile& file, qsizetype index, const QString& text)
{
    // A last line without an end gets one first, or "a=1" and a new "b=2" would run together as
    // "a=1b=2".
    if (index > 0 && file.lines[index - 1].end.isEmpty())
        file.lines[index - 1].end = file.lineEnd;
    file.lines.insert(index, {EncodeLine(file, text), file.lineEnd});
}

// ---- Parsing -------------------------------------------------------------

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x1A;
}

QString TrimBlanks(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && IsBlank(s[begin]))
        ++begin;
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString TrimTrailingBlanks(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && IsBlank(s[end - 1]))
        --end;
    return s.left(end);
}

QString TrimLeadingBlanks(const QString& s)
{
    qsizetype begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        ++begin;
    return s.mid(begin);
}

// Names and values are C strings to the Windows functions.
QString UpToNul(const QString& s)
{
    const qsizetype nul = s.indexOf(QChar(u'\0'));
    return nul < 0 ? s : s.left(nul);
}

// Folds ASCII letters only, so names that differ in the case of an accented letter stay different
// names.
char16_t AsciiLower(char16_t u)
{
    return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
}

bool SameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

enum class LineKind { Other, Section, Entry };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;  // section name or key
    QString value; // entries only
};

// A leading '[' with a ']' after it makes a section, closed by the last ']': "[a]b] x" is named
// "a]b" and the rest is ignored. Without a ']' the line can still be an entry, as "[x=1" has the
// key "[x".
ParsedLine ParseLine(const QString& text)
{
    const QString line = TrimLeadingBlanks(text);
    if (line.startsWith(u'[')) {
        const qsizetype close = line.lastIndexOf(u']');
        if (close > 0)
            return {LineKind::Section, UpToNul(line.mid(1, close - 1)), {}};
    }
    // The first '=' splits the line, so "a=b=c" has the value "b=c". Comment lines get no special
    // treatment: ";x=1" is an entry with the key ";x".
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    return {LineKind::Entry, UpToNul(TrimTrailingBlanks(line.left(equals))),
            UpToNul(TrimBlanks(line.mid(equals + 1)))};
}

ParsedLine ParseLine(const ProfileFile& file, qsizetype index)
{
    return ParseLine(DecodeLine(file, index));
}

// Lines [header, end) of one section: its header and the lines up to the next.
struct SectionRange {
    qsizetype header = 0;
    qsizetype end = 0;
};

// Finds the first match at or after from; lookups leave from at 0 and so see only the first of
// several sections with the same name.
std::optional<SectionRange> FindSection(const ProfileFile& file, const QString& name, qsizetype from = 0)
{
    for (qsizetype i = from; i < file.lines.size(); ++i) {
        const ParsedLine line = ParseLine(file, i);
        if (line.kind != LineKind::Section || !SameName(line.name, name))
            continue;
        qsizetype end = i + 1;
        while (end < file.lines.size() && ParseLine(file, end).kind != LineKind::Section)
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

// With duplicate keys the first one wins, for reading and for replacing alike.
std::optional<qsizetype> FindKey(const ProfileFile& file, SectionRange section, const QString& key)
{
    for (qsizetype i = section.header + 1; i < section.end; ++i) {
        const ParsedLine line = ParseLine(file, i);
        if (line.kind == LineKind::Entry && SameName(line.name, key))
            return i;
    }
    return std::nullopt;
}

// A key that stands only in a later section of the same name is reported as missing.
std::optional<QString> FindValue(const ProfileFile& file, const QString& section, const QString& key)
{
    const std::optional<SectionRange> range = FindSection(file, section);
    if (!range)
        return std::nullopt;
    const std::optional<qsizetype> index = FindKey(file, *range, key);
    if (!index)
        return std::nullopt;
    return ParseLine(file, *index).value;
}

// Gives the place after which a new key goes, so that blank lines before the next section stay
// below it. With the header at 4, an entry at 5, a blank line at 6 and end 7 it returns 5. A
// section without entries returns its header.
qsizetype LastNonBlankLine(const ProfileFile& file, SectionRange section)
{
    qsizetype last = section.end - 1;
    while (last > section.header && TrimBlanks(DecodeLine(file, last)).isEmpty())
        --last;
    return last;
}

// Removes one pair of matching quotes, which lets a file keep outer blanks: "\" x \"" reads as " x
// ". A single quote character alone, or two different ones, stay as they are.
QString StripQuotes(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// The first kMaxValueLength characters, never splitting a surrogate pair.
QString LimitLength(const QString& value)
{
    qsizetype units = 0;
    // A high surrogate and the unit after it count as one character; one at the very end of the
    // value counts alone, which keeps units within the size.
    for (qsizetype characters = 0; units < value.size() && characters < kMaxValueLength; ++characters)
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
}

// An entry holds one line, so a value ends at its first line break.
QString EntryValue(const QString& value)
{
    // "a\nb" is stored as "a". Leading blanks go here, while trailing ones are written to the file
    // and trimmed when the line is parsed.
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != u'\0')
        ++end;
    return TrimLeadingBlanks(value.left(end));
}

// ---- Edits ---------------------------------------------------------------

bool AddSection(ProfileFile& file, const QString& section)
{
    if (FindSection(file, section))
        return false;
    PrepareEncoding(file, {section});
    InsertLine(file, file.lines.size(), u'[' + section + u']');
    return true;
}

// Returns false only if the entry already holds the value, which lets the caller skip the write. A
// missing section is appended with the entry; a missing key goes into the existing section.
bool SetEntry(ProfileFile& file, const QString& section, const QString& key, const QString& value)
{
    const std::optional<SectionRange> range = FindSection(file, section);
    if (!range) {
        // All three texts are checked together before anything is inserted, because AddSection
        // checks only the section name and the entry line is encoded without another check.
        PrepareEncoding(file, {section, key, value});
        AddSection(file, section);
        InsertLine(file, file.lines.size(), key + u'=' + value);
        return true;
    }
    if (const std::optional<qsizetype> index = FindKey(file, *range, key)) {
        // The key keeps the spelling it has in the file: setting "volume" to 5 turns "Volume = 3"
        // into "Volume=5".
        const ParsedLine entry = ParseLine(file, *index);
        if (entry.value == value)
            return false;
        PrepareEncoding(file, {entry.name, value});
        file.lines[*index].text = EncodeLine(file, entry.name + u'=' + value);
        return true;
    }
    PrepareEncoding(file, {key, value});
    InsertLine(file, LastNonBlankLine(file, *range) + 1, key + u'=' + value);
    return true;
}

// Unlike the lookups, this takes out every section of the name, each with its header and all lines
// up to the next header.
bool RemoveSections(ProfileFile& file, const QString& section)
{
    bool removed = false;
    qsizetype from = 0;
    while (const std::optional<SectionRange> range = FindSection(file, section, from)) {
        file.lines.remove(range->header, range->end - range->header);
        // The lines after the removed block have moved up to its header index, so the search goes
        // on there without skipping one.
        from = range->header;
        removed = true;
    }
    return removed;
}

// ---- Files ---------------------------------------------------------------

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadFileBytes(const QByteArray& path, QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Only ENOENT counts as missing, which a write treats as an empty file to be created. Other
    // errors must not look like that, or existing contents would be replaced.
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take fewer bytes than asked, hence the loop; a result of 0 counts as failure
        // so that it cannot spin forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Opens for writing without O_TRUNC, so the contents stay as they are. The test is needed because
// a rename asks for rights on the directory only and would replace a read-only file.
bool IsWritableFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Syncing the directory is what makes a rename in it last through a crash; syncing the file covers
// just its contents.
bool SyncDirectory(const QByteArray& directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// An exclusive advisory lock held for the lifetime of the object.
class FileLock {
public:
    // Waits until another holder lets go, retrying when a signal interrupts. The lock belongs to
    // the open descriptor, so closing it in the destructor releases the lock; the lock file itself
    // stays.
    explicit FileLock(const QByteArray& path)
        : fd_(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666))
    {
        if (fd_ < 0)
            return;
        int result;
        do
            result = ::flock(fd_, LOCK_EX);
        while (result < 0 && errno == EINTR);
        locked_ = result == 0;
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// A temporary file that is removed again unless it has been renamed into place.
class TempFile {
public:
    ~TempFile()
    {
        Close();
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }

    // The name is built from the target's own path, because rename() works only within one file
    // system. O_EXCL refuses a name that exists, and another random one is tried, up to 100 times.
    bool Create(const QByteArray& target)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
            fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd_ >= 0) {
                // Set only after the file was created here, so the destructor never removes a file
                // that belongs to someone else.
                path_ = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }
    int Descriptor() const { return fd_; }
    // The result counts because close() can still report a write error. The descriptor is
    // forgotten even then, so it is not closed twice.
    bool Close()
    {
        if (fd_ < 0)
            return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }
    bool RenameTo(const QByteArray& target)
    {
        if (::rename(path_.constData(), target.constData()) != 0)
            return false;
        // With the path cleared, the destructor leaves the renamed file alone.
        path_.clear();
        return true;
    }

private:
    QByteArray path_;
    int fd_ = -1;
};

// The file a write really replaces: renaming over a symbolic link would cut it.
QByteArray TargetPath(const QString& fileName)
{
    const QFileInfo info(fileName);
    // canonicalFilePath() is empty for a link whose target does not exist; then the link's own
    // path is used.
    const QString canonical = info.isSymLink() ? info.canonicalFilePath() : QString();
    return QFile::encodeName(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

std::optional<mode_t> PermissionBits(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return st.st_mode & 07777;
}

// ---- Safe replacement ------------------------------------------------------

using Edit = std::function<bool(ProfileFile&)>;
using StepHook = std::function<bool(TSafeWriteStep)>;

// Without a hook each step goes ahead. A hook that returns false makes the step count as failed.
bool StepAllowed(const StepHook& hook, TSafeWriteStep step)
{
    return !hook || hook(step);
}

// The contents are synced before the rename, so after a crash the path leads to the old file or
// the complete new one. A failure up to the rename leaves the old file in place; one in the
// directory sync returns false although the new contents are already there.
bool ReplaceFile(const QByteArray& path, const QByteArray& contents, std::optional<mode_t> mode, const StepHook& hook)
{
    TempFile temp;
    if (!StepAllowed(hook, TSafeWriteStep::CreateTemp) || !temp.Create(path))
        return false;
    // fchmod() is not subject to the umask, so the old permissions carry over exactly. Without a
    // mode the new file keeps 0666 less the umask.
    if (mode && ::fchmod(temp.Descriptor(), *mode) != 0)
        return false;
    if (!StepAllowed(hook, TSafeWriteStep::WriteTemp) || !WriteAll(temp.Descriptor(), contents))
        return false;
    if (!StepAllowed(hook, TSafeWriteStep::SyncTemp) || ::fsync(temp.Descriptor()) != 0 || !temp.Close())
        return false;
    if (!StepAllowed(hook, TSafeWriteStep::Rename) || !temp.RenameTo(path))
        return false;
    return StepAllowed(hook, TSafeWriteStep::SyncDirectory)
        && SyncDirectory(QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath()));
}

// Would the edit change the file as it is now? Looked at without the lock, so a
// write of what the file already holds, or an erase of a missing section,
// touches nothing at all.
bool EditChangesFile(const QByteArray& path, const Edit& edit)
{
    QByteArray bytes;
    // A failed read returns true so that ModifyFile goes on and reports the error. A missing file
    // counts as empty: erasing a section from it creates neither file nor directory.
    if (ReadFileBytes(path, bytes) == ReadResult::Failed)
        return true;
    ProfileFile file = SplitLines(bytes);
    return edit(file);
}

bool ModifyFile(const QByteArray& path, const Edit& edit, const StepHook& hook)
{
    if (!EditChangesFile(path, edit))
        return true;
    const QString directory = QFileInfo(QFile::decodeName(path)).absolutePath();
    if (!QDir().mkpath(directory))
        return false;
    // The lock sits on a file of its own because each write replaces the profile file, and a lock
    // on the replaced one would not hold back later writers.
    const FileLock lock(path + ".lock");
    if (!lock.Locked())
        return false;
    // Read again under the lock, since another process may have written after the first look; its
    // changes would be lost otherwise.
    QByteArray bytes;
    const ReadResult read = ReadFileBytes(path, bytes);
    if (read == ReadResult::Failed)
        return false;
    ProfileFile file = SplitLines(bytes);
    if (!edit(file))
        return true;
    std::optional<mode_t> mode;
    if (read == ReadResult::Ok) {
        mode = PermissionBits(path);
        if (!mode || !IsWritableFile(path))
            return false;
    }
    return ReplaceFile(path, JoinLines(file), mode, hook);
}

void ModifyOrThrow(const QString& fileName, const Edit& edit, const StepHook& hook)
{
    if (!ModifyFile(TargetPath(fileName), edit, hook))
        throw EIniFileException(("Unable to write to " + fileName).toStdString());
}

} // namespace

TIniFile::TIniFile(QString fileName)
    : FFileName(std::move(fileName))
{
}

QString TIniFile::FileName() const
{
    return FFileName;
}

// A missing file, a failed read and a missing key all give the default, which loses its trailing
// blanks only. A key with an empty value gives an empty string, not the default.
QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    QByteArray bytes;
    if (ReadFileBytes(QFile::encodeName(FFileName), bytes) != ReadResult::Ok)
        return TrimTrailingBlanks(def);
    const std::optional<QString> value = FindValue(SplitLines(bytes), TrimBlanks(section), TrimBlanks(key));
    if (!value)
        return TrimTrailingBlanks(def);
    // The quotes go first, so they do not count toward the length limit.
    return LimitLength(StripQuotes(*value));
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    const QString entryValue = EntryValue(value);
    // The edit may hold references to the locals because it has finished running when
    // ModifyOrThrow returns or throws.
    const Edit edit = [&](ProfileFile& file) { return SetEntry(file, sectionName, keyName, entryValue); };
    ModifyOrThrow(FFileName, edit, OnWriteStep);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    // A missing key arrives as an empty string, so the fallback to def is left to StrToIntDef.
    return StrToIntDef(ReadString(section, key, QString()), def);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::EraseSection(const QString& section)
{
    const QString sectionName = TrimBlanks(section);
    const Edit edit = [&](ProfileFile& file) { return RemoveSections(file, sectionName); };
    ModifyOrThrow(FFileName, edit, OnWriteStep);
}

void TIniFile::CreateSection(const QString& section)
{
    const QString sectionName = TrimBlanks(section);
    const Edit edit = [&](ProfileFile& file) { return AddSection(file, sectionName); };
    ModifyOrThrow(FFileName, edit, OnWriteStep);
}

// A file that cannot be read is treated like one without the section.
bool TIniFile::SectionExists(const QString& section) const
{
    QByteArray bytes;
    if (ReadFileBytes(QFile::encodeName(FFileName), bytes) != ReadResult::Ok)
        return false;
    return FindSection(SplitLines(bytes), TrimBlanks(section)).has_value();
}

// A key with an empty value exists; only its absence gives false.
bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    QByteArray bytes;
    if (ReadFileBytes(QFile::encodeName(FFileName), bytes) != ReadResult::Ok)
        return false;
    return FindValue(SplitLines(bytes), TrimBlanks(section), TrimBlanks(key)).has_value();
}
