#pragma once
// Private-profile (INI) files with the semantics of the Windows profile functions,
// so a catalogue written by the player on Windows reads and updates the same here.
//
// Reading
// - A section starts at a line whose first non-blank character is "["; its name is
//   the text up to the last "]" on the line. An entry is a line with "=": the key
//   is the text before the first "=", the value the text after it, both trimmed of
//   blanks (space, tab, CR, VT, FF, Ctrl-Z). Other lines (no "=", blank lines,
//   lines before the first section) are kept but never match.
// - Section and key names compare without ASCII case, after trimming the names
//   asked for. Only the first matching section is searched, and its first
//   matching key wins.
// - A value ends at its first NUL; quotes (' or ") around the whole value are
//   dropped; at most 1023 characters are returned. A missing file, section or
//   key gives the default with trailing blanks removed.
// - Lines end in LF, CRLF or a lone CR.
// - Encoding: a file that starts with a UTF-16 byte-order mark (FF FE or FE FF,
//   as Notepad writes "Unicode") is UTF-16 of that byte order. Any other file is
//   decoded line by line: a line is UTF-8 when it is valid UTF-8, otherwise
//   Windows-1252 (its five unassigned bytes read as the C1 controls of the same
//   number). So a stray line never changes how another line reads, and no edit
//   changes which section or key is found. A UTF-8 byte-order mark at the start
//   is skipped.
// - Only a regular file of at most 64 MB is read, opened without blocking. Any
//   other (a FIFO, a device, a folder, a larger file) or a file that cannot be
//   read is unreadable: it reads as empty, so every read gives its default, it is
//   reported once per file and run on standard error, and it is never replaced.
//
// Writing
// - A write replaces the first matching key's line in place, or adds the entry
//   after the last non-blank line of the first matching section, or appends the
//   section at the end of the file. The value is written without leading blanks
//   and is cut at its first line break or NUL, since an entry holds one line.
//   Writing the value a key already holds changes nothing.
// - EraseSection removes every section of that name with all its lines.
// - Every other line is kept byte for byte, as are the line ends and a
//   byte-order mark; new lines take the file's line end (that of its first line;
//   LF for a new file), and a last line without a line end gets one before
//   anything is added after it.
// - A UTF-16 file stays UTF-16 of its byte order. In any other file a rewritten
//   line keeps the encoding of the line it replaces when that line held
//   non-ASCII text; a new line, or one replacing plain ASCII, takes the file's
//   majority encoding: Windows-1252 when more lines are Windows-1252 than UTF-8,
//   otherwise UTF-8 (so a new file, an ASCII file and a file with a UTF-8
//   byte-order mark write UTF-8). Text that Windows-1252 cannot hold is written
//   as UTF-8 in that line only.
// - The file and its folder are created on the first write. A symbolic link is
//   followed to the file it names, which is replaced while the link stays; it
//   is written only when it is a regular file, or missing in a folder that
//   exists. The new contents go to a temporary file "<file>.<tag>.tmp" (tag: one
//   to seven of 0-9 a-z) in the same folder, which is synced and renamed over
//   the file, under an exclusive flock on "<file>.lock"; temporary files of that
//   pattern that a killed writer left are removed under the lock first. The
//   file's permission bits are kept. Any failure, and any unreadable file or
//   link target that is no regular file, throws EIniFileException
//   "Unable to write to <file>", with the reason in Reason(), and leaves the old
//   file whole.
//
// Every call opens the file, reads or writes it, and closes it: nothing is cached.
// Threads: any, one object per thread; writers in different processes exclude
// each other through the lock, and readers always see a whole file.

#include "platform/SafeWriteStep.h"

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }
    // Why the system refused, in words ("No space left on device"); empty when unknown.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // The value read through StrToIntDef; not an integer gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Writes value in decimal.
    void WriteInteger(const QString& section, const QString& key, int value);
    void EraseSection(const QString& section);
    // Appends an empty section unless one of that name exists.
    void CreateSection(const QString& section);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString FileName() const;

    // Called before each step of a file replacement; answering false makes the
    // step fail as if the system had refused it. For fault injection in tests.
    std::function<bool(TSafeWriteStep)> OnWriteStep;

private:
    QString FFileName;
};
