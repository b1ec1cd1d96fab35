#pragma once
// The lines of a profile file, found in its bytes as they are needed, in any of its encodings.
// Internal to the private-profile module (TIniFile).

#include "platform/linux/files/ProfileEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform::os::profile {

// UTF-16 is taken from its byte-order mark; any other file is read line by line
// as UTF-8 or Windows-1252.
enum class FileCoding { EightBit, Utf16LE, Utf16BE };

// The file's bytes as they are; lines are found in them where they are needed,
// so a look-up in a large catalogue touches only the section headers on its way
// and the lines of the one section it reads.
struct ProfileFile {
    FileCoding coding = FileCoding::EightBit;
    QByteArray bytes; // the whole file, byte-order mark included
    qsizetype textStart = 0; // after the byte-order mark
    QByteArray lineEnd; // the end new lines take
};

// One line: its text is bytes [start, end), its line end [end, next); end equals
// next for a last line without a line end.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

qsizetype UnitSize(FileCoding coding);

// The code unit at byte offset pos.
char16_t UnitAt(QByteArrayView bytes, qsizetype pos, FileCoding coding);

QByteArray EncodeUtf16(const QString& text, FileCoding coding);

QString DecodeUtf16(QByteArrayView bytes, FileCoding coding);

QByteArrayView TextOf(const ProfileFile& file, const Line& line);

QString DecodeLine(const ProfileFile& file, const Line& line);

void TakeByteOrderMark(ProfileFile& file);

// The length in bytes of the line end that starts with the CR or LF at pos.
qsizetype LineEndAt(QByteArrayView bytes, qsizetype pos, FileCoding coding);

// The offset of the next CR or LF code unit at or after pos; bytes.size() when none.
qsizetype NextBreak(QByteArrayView bytes, qsizetype pos, FileCoding coding);

Line LineAt(const ProfileFile& file, qsizetype start);

ProfileFile ReadLines(QByteArray bytes);

// The encoding new 8-bit lines take: that of most lines with non-ASCII text,
// UTF-8 on a tie and in a file marked as UTF-8.
LineCoding MajorityCoding(const ProfileFile& file);

bool IsAsciiText(const QString& text);

// The encoding a new line of text takes. ASCII reads the same in either, which
// spares counting the file's lines for the text a catalogue mostly gets.
LineCoding NewLineCoding(const ProfileFile& file, const QString& text);

// Text the preferred encoding cannot hold goes out as UTF-8, in that line only.
QByteArray EncodeText(const ProfileFile& file, const QString& text, LineCoding preferred);

// Whether the file ends in a line end (or holds no line at all).
bool EndsWithLineEnd(const ProfileFile& file);

// Inserts a line of text at offset at, which is a line's start or the file's end.
void InsertLine(ProfileFile& file, qsizetype at, const QString& text, LineCoding coding);

} // namespace platform::os::profile
