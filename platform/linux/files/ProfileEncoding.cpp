/*
 * Tells the encoding of a run of bytes by looking at them and converts between Windows-1252 and
 * QString. CodingOf makes the choice: bytes that are all ASCII first, then strictly valid UTF-8,
 * and Windows-1252 for whatever is left. DecodeEightBit follows that choice, so decoding has no
 * failure case; encoding to Windows-1252 can fail, and then yields nullopt for the whole text.
 */
#include "platform/linux/files/ProfileEncoding.h"

#include <QStringDecoder>

#include <array>

namespace platform::os::profile {

// Windows-1252 0x80..0x9F. The five unassigned bytes map to the C1 control of
// the same number, as Windows' own conversion does, so every byte round-trips.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

Utf8Lead LeadOf(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return {1, lead & 0x1Fu, 0x80};
    if ((lead & 0xF0) == 0xE0)
        return {2, lead & 0x0Fu, 0x800};
    if ((lead & 0xF8) == 0xF0)
        return {3, lead & 0x07u, 0x10000};
    // Continuation bytes (0x80 to 0xBF) and 0xF8 upwards end here. So does ASCII, which the caller
    // must handle first.
    return {-1, 0, 0};
}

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
        // The lead and its continuation bytes must all lie before end, which keeps p[i] below in
        // bounds: a lead that wants 2 more bytes needs at least 3 left.
        if (lead.continuation < 0 || end - p <= lead.continuation)
            return false;
        char32_t code = lead.bits;
        for (int i = 1; i <= lead.continuation; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            code = (code << 6) | (p[i] & 0x3Fu);
        }
        // C0 80, for example, decodes to 0, below the 0x80 a two-byte form must reach.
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
    // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point, so only that range needs the
    // table.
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

LineCoding CodingOf(QByteArrayView bytes)
{
    if (IsAscii(bytes))
        return LineCoding::Ascii;
    // The order matters: every byte sequence can be read as Windows-1252, so UTF-8 has to be tried
    // first. A lone E9 before an ASCII letter fails as UTF-8 and is read as é.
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
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder(bytes);
    }
    case LineCoding::Windows1252:
        break;
    }
    return DecodeWindows1252(bytes);
}

} // namespace platform::os::profile
