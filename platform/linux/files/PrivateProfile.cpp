#include "platform/PrivateProfile.h"

#include "platform/StrToInt.h"
#include "platform/linux/files/ProfileLines.h"
#include "platform/linux/files/ProfileStorage.h"

#include <optional>
#include <utility>

namespace {

using namespace platform::os::profile;

constexpr qsizetype kMaxValueLength = 1023;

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
    QString name; // section name or key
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
    return {LineKind::Entry, UpToNul(TrimTrailingBlanks(line.left(equals))), UpToNul(TrimBlanks(line.mid(equals + 1)))};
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
    // The last line of a damaged UTF-16 file may end in half a code unit, which no
    // reading of the line holds: the search for "]" starts at its last whole unit.
    qsizetype close = line.end - (line.end - line.start) % unit - unit;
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

std::optional<SectionRange> FindSection(const ProfileFile& file, const QString& name,
    std::optional<qsizetype> from = {})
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
        file.bytes.replace(line->start, line->end - line->start,
            EncodeText(file, text, RewriteCoding(file, *line, text)));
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

} // namespace

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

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
