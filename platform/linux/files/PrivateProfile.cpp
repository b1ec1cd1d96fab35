#include "platform/PrivateProfile.h"

#include "platform/StrToInt.h"
#include "platform/linux/files/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


constexpr qsizetype kMaxValueLength = 1023;
constexpr qint64 kMaxFileSize = qint64(64) << 20;
constexpr int kMaxSymbolicLinks = 40;

// ---- Text encodings ------------------------------------------------------

// Windows-1252 0x80..0x9F. The five unassigned bytes map to the C1 control of
// the same number, as Windows' own conversion does, so every byte round-trips.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// How a UTF-8 sequence goes on from its lead byte.
struct Utf8Lead {
    int continuation; // bytes after the lead; -1 for no lead byte
    char32_t bits; // the code point's bits from the lead byte
    char32_t smallest; // the smallest code point of that length, below which it is overlong
};

Utf8Lead LeadOf(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return {1, lead & 0x1Fu, 0x80};
    if ((lead & 0xF0) == 0xE0)
        return {2, lead & 0x0Fu, 0x800};
    if ((lead & 0xF8) == 0xF0)
        return {3, lead & 0x07u, 0x10000};
    return {-1, 0, 0};
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Utf8Lead lead = LeadOf(*p);
        if (lead.continuation < 0 || end - p <= lead.continuation)
            return false;
        char32_t code = lead.bits;
        for (int i = 1; i <= lead.continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        if (code < lead.smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += lead.continuation + 1;
    }
    return true;
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = (b >= 0x80 && b < 0xA0) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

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

// The encoding of one line of an 8-bit file; ASCII reads the same in both.
enum class LineCoding { Ascii, Utf8, Windows1252 };

LineCoding CodingOf(QByteArrayView bytes)
{
    if (IsAscii(bytes))
        return LineCoding::Ascii;
    return IsValidUtf8(bytes) ? LineCoding::Utf8 : LineCoding::Windows1252;
}

QString DecodeEightBit(QByteArrayView bytes)
{
    switch (CodingOf(bytes)) {
    case LineCoding::Ascii:
        return QString::fromLatin1(bytes);
    case LineCoding::Utf8: {
        // U+FEFF opening a line is text (the file's own mark is taken off before);
        // QString::fromUtf8 would drop it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder(bytes);
    }
    case LineCoding::Windows1252:
        break;
    }
    return DecodeWindows1252(bytes);
}

// ---- Lines of a profile file -----------------------------------------------

// UTF-16 is taken from its byte-order mark; any other file is read line by line
// as UTF-8 or Windows-1252.
enum class FileCoding { EightBit, Utf16LE, Utf16BE };

// The file's bytes as they are; lines are found in them where they are needed,
// so a look-up in a large catalogue touches only the section headers on its way
// and the lines of the one section it reads.
struct ProfileFile {
    FileCoding coding = FileCoding::EightBit;
    QByteArray bytes;        // the whole file, byte-order mark included
    qsizetype textStart = 0; // after the byte-order mark
    QByteArray lineEnd;      // the end new lines take
};

// One line: its text is bytes [start, end), its line end [end, next); end equals
// next for a last line without a line end.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

qsizetype UnitSize(FileCoding coding)
{
    return coding == FileCoding::EightBit ? 1 : 2;
}

// The code unit at byte offset pos.
char16_t UnitAt(QByteArrayView bytes, qsizetype pos, FileCoding coding)
{
    const auto byte = [&](qsizetype i) { return static_cast<char16_t>(static_cast<unsigned char>(bytes[i])); };
    switch (coding) {
    case FileCoding::EightBit:
        break;
    case FileCoding::Utf16LE:
        return static_cast<char16_t>(byte(pos) | (byte(pos + 1) << 8));
    case FileCoding::Utf16BE:
        return static_cast<char16_t>((byte(pos) << 8) | byte(pos + 1));
    }
    return byte(pos);
}

QByteArray EncodeUtf16(const QString& text, FileCoding coding)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char low = static_cast<char>(c.unicode() & 0xFF);
        const char high = static_cast<char>(c.unicode() >> 8);
        if (coding == FileCoding::Utf16LE)
            bytes.append(low).append(high);
        else
            bytes.append(high).append(low);
    }
    return bytes;
}

QString DecodeUtf16(QByteArrayView bytes, FileCoding coding)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(UnitAt(bytes, 2 * i, coding));
    return text;
}

QByteArrayView TextOf(const ProfileFile& file, const Line& line)
{
    return QByteArrayView(file.bytes).sliced(line.start, line.end - line.start);
}

QString DecodeLine(const ProfileFile& file, const Line& line)
{
    const QByteArrayView text = TextOf(file, line);
    return file.coding == FileCoding::EightBit ? DecodeEightBit(text) : DecodeUtf16(text, file.coding);
}

void TakeByteOrderMark(ProfileFile& file)
{
    const QByteArray& bytes = file.bytes;
    if (bytes.startsWith("\xFF\xFE"))
        file.coding = FileCoding::Utf16LE;
    else if (bytes.startsWith("\xFE\xFF"))
        file.coding = FileCoding::Utf16BE;
    if (file.coding != FileCoding::EightBit)
        file.textStart = 2;
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        file.textStart = 3;
}

// The length in bytes of the line end that starts with the CR or LF at pos.
qsizetype LineEndAt(QByteArrayView bytes, qsizetype pos, FileCoding coding)
{
    const qsizetype unit = UnitSize(coding);
    if (UnitAt(bytes, pos, coding) == u'\n')
        return unit;
    const bool lf = pos + 2 * unit <= bytes.size() && UnitAt(bytes, pos + unit, coding) == u'\n';
    return lf ? 2 * unit : unit;
}

// The offset of the next CR or LF code unit at or after pos; bytes.size() when none.
qsizetype NextBreak(QByteArrayView bytes, qsizetype pos, FileCoding coding)
{
    if (coding == FileCoding::EightBit) {
        const char* const data = bytes.data();
        while (pos < bytes.size() && data[pos] != '\n' && data[pos] != '\r')
            ++pos;
        return pos;
    }
    for (; pos + 2 <= bytes.size(); pos += 2) {
        const char16_t u = UnitAt(bytes, pos, coding);
        if (u == u'\n' || u == u'\r')
            return pos;
    }
    return bytes.size();
}

Line LineAt(const ProfileFile& file, qsizetype start)
{
    const qsizetype end = NextBreak(file.bytes, start, file.coding);
    const qsizetype next = end < file.bytes.size() ? end + LineEndAt(file.bytes, end, file.coding) : end;
    return {start, end, next};
}

ProfileFile ReadLines(QByteArray bytes)
{
    ProfileFile file;
    file.bytes = std::move(bytes);
    TakeByteOrderMark(file);
    const Line first = LineAt(file, file.textStart);
    if (first.next > first.end)
        file.lineEnd = file.bytes.mid(first.end, first.next - first.end);
    else
        file.lineEnd = file.coding == FileCoding::EightBit ? QByteArray("\n") : EncodeUtf16(QStringLiteral("\n"), file.coding);
    return file;
}

// The encoding new 8-bit lines take: that of most lines with non-ASCII text,
// UTF-8 on a tie and in a file marked as UTF-8.
LineCoding MajorityCoding(const ProfileFile& file)
{
    if (file.coding != FileCoding::EightBit || file.textStart > 0)
        return LineCoding::Utf8;
    qsizetype utf8 = 0;
    qsizetype windows1252 = 0;
    for (qsizetype pos = file.textStart; pos < file.bytes.size();) {
        const Line line = LineAt(file, pos);
        const LineCoding coding = CodingOf(TextOf(file, line));
        utf8 += coding == LineCoding::Utf8;
        windows1252 += coding == LineCoding::Windows1252;
        pos = line.next;
    }
    return windows1252 > utf8 ? LineCoding::Windows1252 : LineCoding::Utf8;
}

bool IsAsciiText(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The encoding a new line of text takes. ASCII reads the same in either, which
// spares counting the file's lines for the text a catalogue mostly gets.
LineCoding NewLineCoding(const ProfileFile& file, const QString& text)
{
    return IsAsciiText(text) ? LineCoding::Utf8 : MajorityCoding(file);
}

// Text the preferred encoding cannot hold goes out as UTF-8, in that line only.
QByteArray EncodeText(const ProfileFile& file, const QString& text, LineCoding preferred)
{
    if (file.coding != FileCoding::EightBit)
        return EncodeUtf16(text, file.coding);
    if (preferred == LineCoding::Windows1252) {
        // Windows-1252 bytes that happen to be valid UTF-8 would read back as other text.
        std::optional<QByteArray> bytes = EncodeWindows1252(text);
        if (bytes && CodingOf(*bytes) != LineCoding::Utf8)
            return *std::move(bytes);
    }
    return text.toUtf8();
}

// Whether the file ends in a line end (or holds no line at all).
bool EndsWithLineEnd(const ProfileFile& file)
{
    const qsizetype size = file.bytes.size();
    if (size == file.textStart)
        return true;
    const qsizetype unit = UnitSize(file.coding);
    if ((size - file.textStart) % unit != 0)
        return false;
    const char16_t last = UnitAt(file.bytes, size - unit, file.coding);
    return last == u'\n' || last == u'\r';
}

// Inserts a line of text at offset at, which is a line's start or the file's end.
void InsertLine(ProfileFile& file, qsizetype at, const QString& text, LineCoding coding)
{
    QByteArray inserted;
    if (at == file.bytes.size() && !EndsWithLineEnd(file)) {
        // Half a code unit cannot be read; keeping it would shift every unit after it.
        file.bytes.chop((file.bytes.size() - file.textStart) % UnitSize(file.coding));
        at = file.bytes.size();
        inserted = file.lineEnd;
    }
    inserted += EncodeText(file, text, coding) + file.lineEnd;
    file.bytes.insert(at, inserted);
}

// ---- Parsing -------------------------------------------------------------

bool IsBlank(char16_t u)
{
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x1A;
}

bool IsBlank(QChar c)
{
    return IsBlank(c.unicode());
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

ParsedLine ParseLine(const QString& text)
{
    const QString line = TrimLeadingBlanks(text);
    if (line.startsWith(u'[')) {
        const qsizetype close = line.lastIndexOf(u']');
        if (close > 0)
            return {LineKind::Section, UpToNul(line.mid(1, close - 1)), {}};
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    return {LineKind::Entry, UpToNul(TrimTrailingBlanks(line.left(equals))),
            UpToNul(TrimBlanks(line.mid(equals + 1)))};
}

ParsedLine ParseLine(const ProfileFile& file, const Line& line)
{
    return ParseLine(DecodeLine(file, line));
}

// The code units of a header line's name: after its "[" up to its last "]",
// cut at a NUL; nullopt when the line is no header. Judged on code units alone:
// blanks, brackets and NUL are ASCII, which no other unit of either 8-bit
// encoding or of UTF-16 stands for, so no line is decoded to find a section.
struct UnitRange {
    qsizetype begin = 0;
    qsizetype end = 0;
};

std::optional<UnitRange> HeaderName(const ProfileFile& file, const Line& line)
{
    const qsizetype unit = UnitSize(file.coding);
    const auto unitAt = [&](qsizetype pos) { return UnitAt(file.bytes, pos, file.coding); };
    qsizetype open = line.start;
    while (open + unit <= line.end && IsBlank(unitAt(open)))
        open += unit;
    if (open + unit > line.end || unitAt(open) != u'[')
        return std::nullopt;
    qsizetype close = line.end - unit;
    while (close > open && unitAt(close) != u']')
        close -= unit;
    if (close <= open)
        return std::nullopt;
    qsizetype end = open + unit;
    while (end < close && unitAt(end) != 0)
        end += unit;
    return UnitRange{open + unit, end};
}

bool IsSection(const ProfileFile& file, const Line& line)
{
    return HeaderName(file, line).has_value();
}

// Whether a header line names the section `name`. ASCII names, as every name the
// deck writes, are compared unit by unit: a unit outside ASCII never matches one.
bool IsSectionNamed(const ProfileFile& file, const Line& line, const QString& name, bool asciiName)
{
    const std::optional<UnitRange> range = HeaderName(file, line);
    if (!range)
        return false;
    if (!asciiName)
        return SameName(ParseLine(file, line).name, name);
    const qsizetype unit = UnitSize(file.coding);
    if ((range->end - range->begin) / unit != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (AsciiLower(UnitAt(file.bytes, range->begin + i * unit, file.coding)) != AsciiLower(name[i].unicode()))
            return false;
    }
    return true;
}

// A blank that may stand before "[" on a header line; CR ends a line.
bool IsBlankInLine(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

// The start of the first section header at or after from, a line's start; the
// file's size when none. Only the lines with a "[" are looked at, found with
// memchr, so the entries in between cost nothing.
qsizetype NextSection(const ProfileFile& file, qsizetype from)
{
    const qsizetype size = file.bytes.size();
    const qsizetype unit = UnitSize(file.coding);
    // The byte of "[" within its code unit: the low byte comes first in UTF-16LE.
    const qsizetype low = file.coding == FileCoding::Utf16BE ? 1 : 0;
    const char* const data = file.bytes.constData();
    const auto unitAt = [&](qsizetype pos) { return UnitAt(file.bytes, pos, file.coding); };
    for (qsizetype pos = from + low; pos < size;) {
        const void* hit = std::memchr(data + pos, '[', static_cast<std::size_t>(size - pos));
        if (!hit)
            return size;
        const qsizetype byte = static_cast<const char*>(hit) - data;
        pos = byte + 1;
        const qsizetype bracket = byte - low;
        if ((bracket - file.textStart) % unit != 0 || bracket + unit > size || unitAt(bracket) != u'[')
            continue;
        qsizetype start = bracket;
        while (start > from && unitAt(start - unit) < 0x80 && IsBlankInLine(static_cast<char>(unitAt(start - unit))))
            start -= unit;
        const bool lineStart = start == from || unitAt(start - unit) == u'\n' || unitAt(start - unit) == u'\r';
        if (lineStart && IsSection(file, LineAt(file, start)))
            return start;
    }
    return size;
}

// Bytes [header, end) of one section: its header line and the lines up to the next.
struct SectionRange {
    qsizetype header = 0;
    qsizetype end = 0;
};

std::optional<SectionRange> FindSection(const ProfileFile& file, const QString& name, std::optional<qsizetype> from = {})
{
    const bool asciiName = IsAsciiText(name);
    for (qsizetype pos = NextSection(file, from.value_or(file.textStart)); pos < file.bytes.size();) {
        const Line header = LineAt(file, pos);
        if (IsSectionNamed(file, header, name, asciiName))
            return SectionRange{pos, NextSection(file, header.next)};
        pos = NextSection(file, header.next);
    }
    return std::nullopt;
}

std::optional<Line> FindKey(const ProfileFile& file, SectionRange section, const QString& key)
{
    for (qsizetype pos = LineAt(file, section.header).next; pos < section.end;) {
        const Line line = LineAt(file, pos);
        const ParsedLine parsed = ParseLine(file, line);
        if (parsed.kind == LineKind::Entry && SameName(parsed.name, key))
            return line;
        pos = line.next;
    }
    return std::nullopt;
}

std::optional<QString> FindValue(const ProfileFile& file, const QString& section, const QString& key)
{
    const std::optional<SectionRange> range = FindSection(file, section);
    if (!range)
        return std::nullopt;
    const std::optional<Line> line = FindKey(file, *range, key);
    if (!line)
        return std::nullopt;
    return ParseLine(file, *line).value;
}

// The last line of the section with text other than blanks; its header if none.
Line LastNonBlankLine(const ProfileFile& file, SectionRange section)
{
    Line last = LineAt(file, section.header);
    for (qsizetype pos = last.next; pos < section.end;) {
        const Line line = LineAt(file, pos);
        if (!TrimBlanks(DecodeLine(file, line)).isEmpty())
            last = line;
        pos = line.next;
    }
    return last;
}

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
    for (qsizetype characters = 0; units < value.size() && characters < kMaxValueLength; ++characters)
        units += (value[units].isHighSurrogate() && units + 1 < value.size()) ? 2 : 1;
    return value.left(units);
}

// An entry holds one line, so a value ends at its first line break.
QString EntryValue(const QString& value)
{
    qsizetype end = 0;
    while (end < value.size() && value[end] != u'\r' && value[end] != u'\n' && value[end] != u'\0')
        ++end;
    return TrimLeadingBlanks(value.left(end));
}

// ---- Edits ---------------------------------------------------------------

void AppendSection(ProfileFile& file, const QString& section, const QString& entry)
{
    const LineCoding coding = NewLineCoding(file, section + entry);
    InsertLine(file, file.bytes.size(), u'[' + section + u']', coding);
    if (!entry.isEmpty())
        InsertLine(file, file.bytes.size(), entry, coding);
}

bool AddSection(ProfileFile& file, const QString& section)
{
    if (FindSection(file, section))
        return false;
    AppendSection(file, section, {});
    return true;
}

// A rewritten line keeps the encoding of the line it replaces; one that was
// plain ASCII takes the majority's.
LineCoding RewriteCoding(const ProfileFile& file, const Line& line, const QString& text)
{
    const LineCoding coding = CodingOf(TextOf(file, line));
    return coding == LineCoding::Ascii ? NewLineCoding(file, text) : coding;
}

bool SetEntry(ProfileFile& file, const QString& section, const QString& key, const QString& value)
{
    const std::optional<SectionRange> range = FindSection(file, section);
    if (!range) {
        AppendSection(file, section, key + u'=' + value);
        return true;
    }
    if (const std::optional<Line> line = FindKey(file, *range, key)) {
        const ParsedLine entry = ParseLine(file, *line);
        if (entry.value == value)
            return false;
        const QString text = entry.name + u'=' + value;
        file.bytes.replace(line->start, line->end - line->start, EncodeText(file, text, RewriteCoding(file, *line, text)));
        return true;
    }
    const QString text = key + u'=' + value;
    InsertLine(file, LastNonBlankLine(file, *range).next, text, NewLineCoding(file, text));
    return true;
}

bool RemoveSections(ProfileFile& file, const QString& section)
{
    bool removed = false;
    std::optional<qsizetype> from;
    while (const std::optional<SectionRange> range = FindSection(file, section, from)) {
        file.bytes.remove(range->header, range->end - range->header);
        from = range->header;
        removed = true;
    }
    return removed;
}

// ---- Files ---------------------------------------------------------------

using platform::os::Descriptor;

// A file that is no regular file (a FIFO would block the reader for good), or
// one too large to be a catalogue, is never read nor replaced. Said once per
// file and run, since the catalogue is read at every change of track.
void ReportUnreadable(const QString& fileName, const QString& reason)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QMutexLocker locker(&mutex);
    if (reported.contains(fileName))
        return;
    reported.insert(fileName);
    std::fprintf(stderr, "Quenda CD Player: cannot read %s (%s); using its defaults and leaving it unchanged\n",
        qPrintable(fileName), qPrintable(reason));
}

enum class ReadResult { Ok, Missing, Unreadable };

// Tells a file replaced or changed since it was read: every writer of ours
// renames a new file into place, and any other write moves the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0;  // ns
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st)
{
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

struct FileContents {
    ReadResult result = ReadResult::Missing;
    QByteArray bytes;
    mode_t mode = 0; // permission bits
    FileIdentity identity;
    QString unreadable; // why, for an unreadable file
};

FileContents Unreadable(const QString& fileName, const QString& reason)
{
    ReportUnreadable(fileName, reason);
    return {ReadResult::Unreadable, {}, 0, {}, reason};
}

// Reads path, which stands for fileName in reports.
FileContents ReadProfileFile(const QByteArray& path, const QString& fileName)
{
    const Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        return errno == ENOENT ? FileContents{} : Unreadable(fileName, qt_error_string(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return Unreadable(fileName, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return Unreadable(fileName, QStringLiteral("not a regular file"));
    if (st.st_size > kMaxFileSize)
        return Unreadable(fileName, QStringLiteral("larger than 64 MB"));
    FileContents contents{ReadResult::Ok, {}, static_cast<mode_t>(st.st_mode & 07777), IdentityOf(st), {}};
    contents.bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype size = 0;
    // One byte beyond the size from fstat tells a file that grew meanwhile.
    for (;;) {
        if (size == contents.bytes.size()) {
            if (size > kMaxFileSize)
                return Unreadable(fileName, QStringLiteral("larger than 64 MB"));
            contents.bytes.resize(qMin(2 * size, kMaxFileSize + 1));
        }
        const ssize_t n = ::read(fd.Get(), contents.bytes.data() + size, static_cast<size_t>(contents.bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unreadable(fileName, qt_error_string(errno));
        if (n == 0)
            break;
        size += n;
    }
    contents.bytes.truncate(size);
    return contents;
}

// Whether this user may write the file: a read-only catalogue stays as it is,
// even in a folder that would allow replacing it.
bool IsWritableFile(const QByteArray& path)
{
    const Descriptor fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd.Get() >= 0;
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool IsFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An exclusive advisory lock held for the lifetime of the object.
class FileLock {
public:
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

// ---- The file a write replaces ---------------------------------------------

enum class TargetKind { Regular, Missing, Other, Failed };

struct Target {
    QByteArray path;
    TargetKind kind = TargetKind::Failed;
    bool throughLink = false;
};

QByteArray LinkText(const QByteArray& path)
{
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), text.data(), static_cast<size_t>(text.size()));
    return (n > 0 && n < text.size()) ? text.left(n) : QByteArray();
}

// Follows symbolic links to the file they name: renaming over a link would cut it.
Target ResolveTarget(const QString& fileName)
{
    Target target{QFile::encodeName(QFileInfo(fileName).absoluteFilePath()), TargetKind::Failed, false};
    for (int links = 0; links <= kMaxSymbolicLinks; ++links) {
        struct stat st {};
        if (::lstat(target.path.constData(), &st) != 0) {
            target.kind = errno == ENOENT ? TargetKind::Missing : TargetKind::Failed;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.kind = S_ISREG(st.st_mode) ? TargetKind::Regular : TargetKind::Other;
            return target;
        }
        const QByteArray link = LinkText(target.path);
        if (link.isEmpty())
            return target;
        target.path = link.startsWith('/') ? link : FolderOf(target.path) + '/' + link;
        target.throughLink = true;
    }
    target.kind = TargetKind::Failed;
    errno = ELOOP;
    return target;
}

// Only a regular file is replaced, or a missing one created: never a device, a
// FIFO or a folder that a link leads to. A link's missing target needs its folder.
bool MayWrite(const Target& target, const QString& fileName)
{
    switch (target.kind) {
    case TargetKind::Regular:
        return true;
    case TargetKind::Missing:
        return !target.throughLink || IsFolder(FolderOf(target.path));
    case TargetKind::Other:
        ReportUnreadable(fileName, QStringLiteral("not a regular file"));
        return false;
    case TargetKind::Failed:
        break;
    }
    return false;
}

// ---- Safe replacement ------------------------------------------------------

using Edit = std::function<bool(ProfileFile&)>;
using StepHook = platform::os::WriteStepHook;

// Whether the file is still what was read into `contents` (or still missing).
bool Unchanged(const QByteArray& path, const FileContents& contents)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT && contents.result == ReadResult::Missing;
    return contents.result == ReadResult::Ok && IdentityOf(st) == contents.identity;
}

// False with the reason in *why when the file could not be replaced.
bool ModifyFile(const QString& fileName, const Edit& edit, const StepHook& hook, QString* why)
{
    const auto failed = [why](const QString& reason) {
        *why = reason;
        return false;
    };
    const auto systemFailed = [&failed] { return failed(qt_error_string(errno)); };
    const Target target = ResolveTarget(fileName);
    if (!MayWrite(target, fileName))
        return target.kind == TargetKind::Other ? failed(QStringLiteral("not a regular file")) : systemFailed();
    // Edited first without the lock, so a write of what the file already holds,
    // or an erase of a missing section, touches nothing at all.
    FileContents contents = ReadProfileFile(target.path, fileName);
    if (contents.result == ReadResult::Unreadable)
        return failed(contents.unreadable);
    ProfileFile file = ReadLines(std::move(contents.bytes));
    if (!edit(file))
        return true;
    if (!QDir().mkpath(QFile::decodeName(FolderOf(target.path))))
        return systemFailed();
    const FileLock lock(target.path + ".lock");
    if (!lock.Locked())
        return systemFailed();
    platform::os::RemoveStaleTemporaries(target.path.toStdString());
    // Another writer may have replaced the file before the lock was ours: then
    // its version is the one to edit.
    if (!Unchanged(target.path, contents)) {
        contents = ReadProfileFile(target.path, fileName);
        if (contents.result == ReadResult::Unreadable)
            return failed(contents.unreadable);
        file = ReadLines(std::move(contents.bytes));
        if (!edit(file))
            return true;
    }
    std::optional<mode_t> mode;
    if (contents.result == ReadResult::Ok) {
        mode = contents.mode;
        if (!IsWritableFile(target.path))
            return systemFailed();
    }
    const std::string_view bytes(file.bytes.constData(), static_cast<size_t>(file.bytes.size()));
    if (const int error = platform::os::ReplaceFile(target.path.toStdString(), bytes, mode, hook)) {
        errno = error;
        return systemFailed();
    }
    return true;
}

void ModifyOrThrow(const QString& fileName, const Edit& edit, const StepHook& hook)
{
    QString why;
    if (!ModifyFile(fileName, edit, hook, &why))
        throw EIniFileException(("Unable to write to " + fileName).toStdString(), why.toStdString());
}

// The file as profile lines; an unreadable or missing file has none.
ProfileFile LoadProfile(const QString& fileName)
{
    return ReadLines(ReadProfileFile(QFile::encodeName(fileName), fileName).bytes);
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

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const std::optional<QString> value = FindValue(LoadProfile(FFileName), TrimBlanks(section), TrimBlanks(key));
    if (!value)
        return TrimTrailingBlanks(def);
    return LimitLength(StripQuotes(*value));
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    const QString entryValue = EntryValue(value);
    const Edit edit = [&](ProfileFile& file) { return SetEntry(file, sectionName, keyName, entryValue); };
    ModifyOrThrow(FFileName, edit, OnWriteStep);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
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

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(LoadProfile(FFileName), TrimBlanks(section)).has_value();
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindValue(LoadProfile(FFileName), TrimBlanks(section), TrimBlanks(key)).has_value();
}
