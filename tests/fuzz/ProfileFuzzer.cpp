// The private-profile reader and writer on any file: one value is written and read back.
//
// Input: a request line "section<US>key<US>value" (US is the byte 0x1F), a line feed, then the
// file's bytes. Invariants:
// - the value reads back as written, after the write's cut at its first line break or NUL and
//   the read's trimming, quote and length rules;
// - every line the write does not touch keeps its bytes: the only changes are the key's line
//   replaced, or up to two lines (section header and entry) added in one place, before which
//   a last line without a line end gets one, and the half code unit a damaged UTF-16 file
//   ends in goes.

#include "FuzzSupport.h"
#include "platform/PrivateProfile.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

using quenda_fuzz::Require;

constexpr char kFieldSeparator = '\x1F';
constexpr qsizetype kMaxValueLength = 1023;

struct Request {
    QString section;
    QString key;
    QString value;
    QByteArray file;
};

Request ParseRequest(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray line = lineEnd < 0 ? input : input.left(lineEnd);
    const QList<QByteArray> fields = line.split(kFieldSeparator);
    auto field = [&](int i) { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); };
    return {field(0), field(1), field(2), lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1)};
}

bool IsBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x1A;
}

QString Trimmed(QString s)
{
    while (!s.isEmpty() && IsBlank(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && IsBlank(s.back()))
        s.chop(1);
    return s;
}

bool HoldsLineBreakOrNul(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(u'\0'));
}

// A name that a line of the file can hold: one line, and a key that is neither cut by "="
// nor read as a section header.
bool NamesFitOnALine(const Request& r)
{
    const QString key = Trimmed(r.key);
    return !HoldsLineBreakOrNul(r.section) && !HoldsLineBreakOrNul(r.key) && !key.contains(u'=')
        && !key.startsWith(u'[');
}

// What a read gives for the value written: the write keeps the value up to its first line
// break or NUL without its leading blanks; the read drops the trailing blanks and quotes
// around the whole value, and keeps at most 1023 characters.
QString ReadBack(const QString& written)
{
    qsizetype end = 0;
    while (end < written.size() && written[end] != u'\n' && written[end] != u'\r' && written[end] != u'\0')
        ++end;
    QString value = Trimmed(written.left(end));
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    qsizetype units = 0;
    for (qsizetype characters = 0; units < value.size() && characters < kMaxValueLength; ++characters)
        units += value[units].isHighSurrogate() && units + 1 < value.size() ? 2 : 1;
    return value.left(units);
}

// The line feed as the file writes it: one byte, or one code unit of a UTF-16 file
// (known by its byte-order mark).
QByteArray LineFeed(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QByteArray("\n\0", 2);
    if (bytes.startsWith("\xFE\xFF"))
        return QByteArray("\0\n", 2);
    return QByteArray("\n");
}

// The carriage return in the file's units, as LineFeed gives the line feed.
QByteArray CarriageReturn(const QByteArray& feed)
{
    if (feed.size() == 1)
        return QByteArray("\r");
    return feed == QByteArray("\n\0", 2) ? QByteArray("\r\0", 2) : QByteArray("\0\r", 2);
}

// The file's lines, each with its line end: LF, CR LF or a lone CR, in the file's code units,
// as the writer reads them.
QList<QByteArray> Lines(const QByteArray& bytes, const QByteArray& feed)
{
    const qsizetype unit = feed.size();
    const QByteArray carriageReturn = CarriageReturn(feed);
    const auto unitIs = [&](qsizetype at, const QByteArray& wanted) {
        return at + unit <= bytes.size() && bytes.sliced(at, unit) == wanted;
    };
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype at = 0; at + unit <= bytes.size();) {
        const bool lineFeed = unitIs(at, feed);
        const bool lineEnd = lineFeed || unitIs(at, carriageReturn);
        at += unit;
        if (!lineEnd)
            continue;
        if (!lineFeed && unitIs(at, feed))
            at += unit;
        lines.append(bytes.mid(from, at - from));
        from = at;
    }
    if (from < bytes.size())
        lines.append(bytes.mid(from));
    return lines;
}

// The last line of the file without a line end got one (LF, CR LF or CR, in the file's units).
bool GainedALineEnd(const QByteArray& before, const QByteArray& after, const QByteArray& feed)
{
    // A damaged UTF-16 file may end in half a code unit, which goes when a line follows.
    const QByteArray kept = feed.size() == 2 && before.size() % 2 != 0 ? before.chopped(1) : before;
    const QByteArray carriageReturn = CarriageReturn(feed);
    const bool whole = before.size() % feed.size() == 0;
    if ((whole && (before.endsWith(feed) || before.endsWith(carriageReturn))) || !after.startsWith(kept))
        return false;
    const QByteArray end = after.sliced(kept.size());
    return end == feed || end == carriageReturn + feed || end == carriageReturn;
}

// The byte-order mark a file opens with; it belongs to no line.
QByteArray MarkOf(const QByteArray& bytes)
{
    for (const char* mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
        if (bytes.startsWith(mark))
            return QByteArray(mark);
    return {};
}

bool OnlyTheLinesOfOneEditChanged(const QByteArray& beforeFile, const QByteArray& afterFile)
{
    const QByteArray mark = MarkOf(beforeFile);
    if (!afterFile.startsWith(mark))
        return false;
    const QByteArray beforeBytes = beforeFile.sliced(mark.size());
    const QByteArray afterBytes = afterFile.sliced(mark.size());
    const QByteArray feed = LineFeed(beforeFile);
    const QList<QByteArray> before = Lines(beforeBytes, feed);
    const QList<QByteArray> after = Lines(afterBytes, feed);
    qsizetype same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    qsizetype sameAtEnd = 0;
    while (sameAtEnd < before.size() - same && sameAtEnd < after.size() - same
        && before[before.size() - 1 - sameAtEnd] == after[after.size() - 1 - sameAtEnd])
        ++sameAtEnd;
    const qsizetype removed = before.size() - same - sameAtEnd;
    const qsizetype added = after.size() - same - sameAtEnd;
    if (removed == 0)
        return added <= 2;
    if (removed == 1 && added == 1)
        return true;
    return removed == 1 && added >= 2 && added <= 3 && GainedALineEnd(before[same], after[same], LineFeed(beforeFile));
}

// A UTF-16 file of an odd length is damaged: it ends in half a code unit, which a write that
// adds lines at the end rightly drops.
bool OnlyTheEditedLinesChanged(const QByteArray& beforeFile, const QByteArray& afterFile)
{
    if (OnlyTheLinesOfOneEditChanged(beforeFile, afterFile))
        return true;
    const bool halfAUnitAtTheEnd = MarkOf(beforeFile).size() == 2 && beforeFile.size() % 2 != 0;
    return halfAUnitAtTheEnd && OnlyTheLinesOfOneEditChanged(beforeFile.chopped(1), afterFile);
}

QString Describe(const Request& r, const QByteArray& after)
{
    return QStringLiteral("section [%1] key [%2] value [%3]\nbefore: %4\nafter:  %5")
        .arg(r.section, r.key, r.value, QString::fromLatin1(r.file.toPercentEncoding(" =[]")),
            QString::fromLatin1(after.toPercentEncoding(" =[]")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Request request = ParseRequest(data, size);
    if (!NamesFitOnALine(request))
        return -1;
    const QString path = quenda_fuzz::WorkFolder().filePath(QStringLiteral("profile.ini"));
    quenda_fuzz::WriteBytes(path, request.file);
    TIniFile ini(path);
    ini.ReadString(request.section, request.key, QStringLiteral("default"));
    try {
        ini.WriteString(request.section, request.key, request.value);
    } catch (const EIniFileException& e) {
        Require(false, "a write to a writable file succeeds", QString::fromStdString(e.what()));
    }
    const QByteArray after = quenda_fuzz::ReadBytes(path);
    Require(ini.ReadString(request.section, request.key, QStringLiteral("default")) == ReadBack(request.value),
        "a value reads back as written", Describe(request, after));
    Require(ini.ValueExists(request.section, request.key), "a written value exists", Describe(request, after));
    Require(OnlyTheEditedLinesChanged(request.file, after), "untouched lines keep their bytes",
        Describe(request, after));
    return 0;
}
