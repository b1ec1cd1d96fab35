/*
 * Finds, decodes and inserts lines in a profile file held in memory as raw bytes. ReadLines
 * settles the file's encoding and the line end that new lines take; after that LineAt computes a
 * line's offsets on demand, and a caller walks the file by passing each line's next as the
 * following start. No offsets are kept in the file, so those a caller holds at or beyond an edit
 * are stale after it. InsertLine encodes text through EncodeText and splices it in.
 */
#include "platform/linux/files/ProfileLines.h"

#include <utility>

namespace platform::os::profile {

qsizetype UnitSize(FileCoding coding)
{
    return coding == FileCoding::EightBit ? 1 : 2;
}

char16_t UnitAt(QByteArrayView bytes, qsizetype pos, FileCoding coding)
{
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where char
    // is signed.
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
    // The division drops an odd last byte, which is half a code unit.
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
    // textStart is 2 or 3 after a mark and stays 0 without one. Code units are aligned to it, so
    // later remainders are taken from textStart.
    if (file.coding != FileCoding::EightBit)
        file.textStart = 2;
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        file.textStart = 3;
}

qsizetype LineEndAt(QByteArrayView bytes, qsizetype pos, FileCoding coding)
{
    const qsizetype unit = UnitSize(coding);
    if (UnitAt(bytes, pos, coding) == u'\n')
        return unit;
    // CR LF counts as one line end, a lone CR as one of its own. The size check comes first, since
    // the CR may be the last unit in the file.
    const bool lf = pos + 2 * unit <= bytes.size() && UnitAt(bytes, pos + unit, coding) == u'\n';
    return lf ? 2 * unit : unit;
}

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
    // An odd last byte of a UTF-16 file is skipped by the loop but still belongs to the last line,
    // as the end returned is the full size.
    return bytes.size();
}

Line LineAt(const ProfileFile& file, qsizetype start)
{
    const qsizetype end = NextBreak(file.bytes, start, file.coding);
    // Where no break follows, next equals the file's size, which is what ends the callers' loops.
    // The guard also keeps LineEndAt from reading past the bytes.
    const qsizetype next = end < file.bytes.size() ? end + LineEndAt(file.bytes, end, file.coding) : end;
    return {start, end, next};
}

ProfileFile ReadLines(QByteArray bytes)
{
    ProfileFile file;
    file.bytes = std::move(bytes);
    TakeByteOrderMark(file);
    const Line first = LineAt(file, file.textStart);
    // New lines copy the first line's end, so a CR LF file stays one. A file without any break
    // gets LF in its own encoding.
    if (first.next > first.end)
        file.lineEnd = file.bytes.mid(first.end, first.next - first.end);
    else
        file.lineEnd =
            file.coding == FileCoding::EightBit ? QByteArray("\n") : EncodeUtf16(QStringLiteral("\n"), file.coding);
    return file;
}

LineCoding MajorityCoding(const ProfileFile& file)
{
    // EncodeText ignores this answer for UTF-16 files, so it matters only for those marked as
    // UTF-8.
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

LineCoding NewLineCoding(const ProfileFile& file, const QString& text)
{
    return IsAsciiText(text) ? LineCoding::Utf8 : MajorityCoding(file);
}

QByteArray EncodeText(const ProfileFile& file, const QString& text, LineCoding preferred)
{
    if (file.coding != FileCoding::EightBit)
        return EncodeUtf16(text, file.coding);
    if (preferred == LineCoding::Windows1252) {
        // Windows-1252 bytes that happen to be valid UTF-8 would read back as other text.
        std::optional<QByteArray> bytes = EncodeWindows1252(text);
        // The text "Ã©" would become C3 A9, which reads back as "é"; it is written as UTF-8
        // instead. Pure ASCII passes, being the same bytes either way.
        if (bytes && CodingOf(*bytes) != LineCoding::Utf8)
            return *std::move(bytes);
    }
    return text.toUtf8();
}

bool EndsWithLineEnd(const ProfileFile& file)
{
    const qsizetype size = file.bytes.size();
    if (size == file.textStart)
        return true;
    const qsizetype unit = UnitSize(file.coding);
    // With half a unit left over, the last two bytes are not one code unit and cannot be tested
    // for a break.
    if ((size - file.textStart) % unit != 0)
        return false;
    const char16_t last = UnitAt(file.bytes, size - unit, file.coding);
    return last == u'\n' || last == u'\r';
}

void InsertLine(ProfileFile& file, qsizetype at, const QString& text, LineCoding coding)
{
    QByteArray inserted;
    if (at == file.bytes.size() && !EndsWithLineEnd(file)) {
        // Half a code unit cannot be read; keeping it would shift every unit after it. What
        // stands before it may already end its line.
        file.bytes.chop((file.bytes.size() - file.textStart) % UnitSize(file.coding));
        // The chop may have shortened the file, and the old offset would then lie past its end. A
        // UTF-16 file of 5 bytes with its mark loses (5 - 2) % 2 = 1 byte, so at becomes 4.
        at = file.bytes.size();
        // Without this line end the new text would run on from the last line.
        if (!EndsWithLineEnd(file))
            inserted = file.lineEnd;
    }
    inserted += EncodeText(file, text, coding) + file.lineEnd;
    file.bytes.insert(at, inserted);
}

} // namespace platform::os::profile
