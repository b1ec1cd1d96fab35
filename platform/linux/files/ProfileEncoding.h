#pragma once
// The encodings of a profile file's lines: ASCII, UTF-8 and Windows-1252.
// Internal to the private-profile module (TIniFile).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform::os::profile {

bool IsAscii(QByteArrayView bytes);

// How a UTF-8 sequence goes on from its lead byte.
struct Utf8Lead {
    int continuation; // bytes after the lead; -1 for no lead byte
    char32_t bits; // the code point's bits from the lead byte
    char32_t smallest; // the smallest code point of that length, below which it is overlong
};

Utf8Lead LeadOf(unsigned char lead);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(QByteArrayView bytes);

QString DecodeWindows1252(QByteArrayView bytes);

std::optional<char> Windows1252Byte(QChar c);

std::optional<QByteArray> EncodeWindows1252(const QString& text);

// The encoding of one line of an 8-bit file; ASCII reads the same in both.
enum class LineCoding { Ascii, Utf8, Windows1252 };

LineCoding CodingOf(QByteArrayView bytes);

QString DecodeEightBit(QByteArrayView bytes);

} // namespace platform::os::profile
