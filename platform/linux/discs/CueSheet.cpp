/*
 * Turns the text of a cue sheet into plain data, or into a message saying which line is unusable.
 * ParseCueSheet decodes the bytes and hands the text to a Parser, which splits each line into
 * words and dispatches on the first. A track is built up in a pending slot across several lines
 * and joins the sheet only through FinishTrack, at the next TRACK, at a session remark or at the
 * end of the text. The first failure stops the parse, and no partial sheet is returned.
 */
#include "platform/linux/discs/CueSheet.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform::os {

namespace {

constexpr int kSectorsPerSecond = 75;
constexpr int kMaxTrack = 99;

struct ModeOfTrack {
    const char* name;
    bool audio;
    int sectorBytes;
};

// Names are compared with the sheet's mode in upper case, so entries here must be upper case. CDG
// is audio with a longer sector, which affects where the following sectors lie in a raw file.
constexpr ModeOfTrack kModes[] = {
    {"AUDIO", true, 2352},
    {"CDG", true, 2448},
    {"MODE1/2048", false, 2048},
    {"MODE1/2352", false, 2352},
    {"MODE2/2048", false, 2048},
    {"MODE2/2324", false, 2324},
    {"MODE2/2336", false, 2336},
    {"MODE2/2352", false, 2352},
    {"CDI/2336", false, 2336},
    {"CDI/2352", false, 2352},
};

// One invalid sequence makes the whole text Latin-1, which accepts any byte. A lone 0xE9 before a
// space is not valid UTF-8 and so reads as é.
QString Decode(const QByteArray& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(text);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text);
}

// A line's words; a quoted word keeps its spaces and loses its quotes.
QStringList Words(const QString& line)
{
    QStringList words;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        QString word;
        // A quote counts only at the start of a word; inside one it is an ordinary character. A
        // missing closing quote lets the word run to the end of the line.
        if (line[i] == QLatin1Char('"')) {
            const qsizetype end = line.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? line.size() : end;
            word = line.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            while (i < line.size() && !line[i].isSpace())
                word += line[i++];
        }
        words << word;
    }
    return words;
}

// mm:ss:ff in sectors; nullopt when malformed.
std::optional<int> Sectors(const QString& time)
{
    const QStringList parts = time.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    bool ok[3] = {};
    const int minutes = parts[0].toInt(&ok[0]);
    const int seconds = parts[1].toInt(&ok[1]);
    const int frames = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || minutes < 0 || minutes > 999 || seconds < 0 || seconds >= 60 || frames < 0
        || frames >= kSectorsPerSecond)
        return std::nullopt;
    // 02:30:15 gives (2 * 60 + 30) * 75 + 15 = 11,265. The limit of 999 minutes keeps the largest
    // result at 4,499,999, well inside an int.
    return (minutes * 60 + seconds) * kSectorsPerSecond + frames;
}

std::optional<CueFileType> FileType(const QString& word)
{
    const QString type = word.toUpper();
    if (type == QLatin1String("BINARY"))
        return CueFileType::Binary;
    if (type == QLatin1String("MOTOROLA"))
        return CueFileType::Motorola;
    // The three names need no telling apart, as libsndfile detects the actual format when the file
    // is opened.
    if (type == QLatin1String("WAVE") || type == QLatin1String("FLAC") || type == QLatin1String("AIFF"))
        return CueFileType::Sound;
    return std::nullopt;
}

// Good for one text: Run moves the sheet out and does not reset the other state.
class Parser {
public:
    CueParse Run(const QString& text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& raw : lines) {
            // Blank lines are counted too, so the number in an error matches the line in an
            // editor.
            ++lineNumber_;
            const QStringList words = Words(raw);
            if (!words.isEmpty() && !Line(words))
                return {std::nullopt, QStringLiteral("line %1: %2").arg(lineNumber_).arg(error_)};
        }
        // No further TRACK line closes the last track, so the end of the text has to.
        if (!FinishTrack())
            return {std::nullopt, QStringLiteral("line %1: %2").arg(lineNumber_).arg(error_)};
        // The layout takes the first and last track without checking, so a sheet that succeeds
        // must have at least one.
        if (sheet_.tracks.empty())
            return {std::nullopt, QStringLiteral("no TRACK line")};
        return {std::move(sheet_), QString()};
    }

private:
    bool Fail(const QString& message)
    {
        error_ = message;
        return false;
    }

    bool Line(const QStringList& words)
    {
        const QString keyword = words[0].toUpper();
        if (keyword == QLatin1String("FILE"))
            return File(words);
        if (keyword == QLatin1String("TRACK"))
            return Track(words);
        if (keyword == QLatin1String("INDEX"))
            return Index(words);
        if (keyword == QLatin1String("PREGAP") || keyword == QLatin1String("POSTGAP"))
            return Gap(words, keyword == QLatin1String("PREGAP"));
        if (keyword == QLatin1String("TITLE") || keyword == QLatin1String("PERFORMER"))
            return Text(words, keyword == QLatin1String("TITLE"));
        if (keyword == QLatin1String("REM"))
            return Remark(words);
        // CATALOG, ISRC, FLAGS, SONGWRITER, CDTEXTFILE and what rippers add of their own.
        return true;
    }

    // Leaves a pending track open, so that its INDEX 00 can lie in the previous file and its INDEX
    // 01 in this one.
    bool File(const QStringList& words)
    {
        if (words.size() < 3)
            return Fail(QStringLiteral("FILE needs a name and a type"));
        const std::optional<CueFileType> type = FileType(words.last());
        if (!type)
            return Fail(QStringLiteral("unsupported file type %1").arg(words.last()));
        // An unquoted name with spaces arrives as several words.
        sheet_.files.push_back({words.mid(1, words.size() - 2).join(QLatin1Char(' ')), *type});
        return true;
    }

    bool Track(const QStringList& words)
    {
        // Must come first: the number check below compares with the last finished track, which has
        // to be the one just before this.
        if (!FinishTrack())
            return false;
        if (sheet_.files.empty())
            return Fail(QStringLiteral("TRACK before any FILE"));
        if (words.size() < 3)
            return Fail(QStringLiteral("TRACK needs a number and a mode"));
        bool ok = false;
        const int number = words[1].toInt(&ok);
        if (!ok || number < 1 || number > kMaxTrack)
            return Fail(QStringLiteral("bad track number %1").arg(words[1]));
        // The first track may have any number from 1 to 99; after that each must be one higher.
        if (!sheet_.tracks.empty() && number != sheet_.tracks.back().number + 1)
            return Fail(
                QStringLiteral("track %1 does not follow track %2").arg(number).arg(sheet_.tracks.back().number));
        const QString mode = words[2].toUpper();
        for (const ModeOfTrack& m : kModes) {
            if (mode == QLatin1String(m.name)) {
                track_ = CueTrack{};
                track_->number = number;
                track_->audio = m.audio;
                track_->sectorBytes = m.sectorBytes;
                track_->session = session_;
                return true;
            }
        }
        return Fail(QStringLiteral("unknown track mode %1").arg(words[2]));
    }

    bool Index(const QStringList& words)
    {
        if (!track_)
            return Fail(QStringLiteral("INDEX outside a track"));
        bool ok = false;
        // With any other word count ok stays false, and the line is refused.
        const int number = words.size() == 3 ? words[1].toInt(&ok) : -1;
        const std::optional<int> at = words.size() == 3 ? Sectors(words[2]) : std::nullopt;
        if (!ok || number < 0 || number > kMaxTrack || !at)
            return Fail(QStringLiteral("INDEX needs a number and mm:ss:ff"));
        // The position belongs to the latest FILE line. There is one, since Track refuses to open
        // a track without it.
        const CuePoint point{CurrentFile(), *at};
        // Indexes from 02 up are checked for form and then dropped, as the layout uses only 00 and
        // 01.
        if (number == 0) {
            if (index1_)
                return Fail(QStringLiteral("INDEX 00 after INDEX 01"));
            track_->index0 = point;
        } else if (number == 1) {
            // The comparison goes by file first, so INDEX 00 late in one file and INDEX 01 at
            // 00:00:00 of the next is in order.
            if (track_->index0 && point < *track_->index0)
                return Fail(QStringLiteral("INDEX 01 before INDEX 00"));
            track_->index1 = point;
            index1_ = true;
        }
        return true;
    }

    bool Gap(const QStringList& words, bool pregap)
    {
        if (!track_)
            return Fail(QStringLiteral("%1 outside a track").arg(words[0]));
        const std::optional<int> length = words.size() == 2 ? Sectors(words[1]) : std::nullopt;
        if (!length)
            return Fail(QStringLiteral("%1 needs mm:ss:ff").arg(words[0]));
        (pregap ? track_->pregap : track_->postgap) = *length;
        return true;
    }

    bool Text(const QStringList& words, bool title)
    {
        // An unquoted title arrives as several words and is joined with single spaces.
        const QString value = words.mid(1).join(QLatin1Char(' '));
        if (track_)
            (title ? track_->title : track_->performer) = value;
        else
            (title ? sheet_.title : sheet_.performer) = value;
        return true;
    }

    // REM SESSION nn, as rippers mark the sessions of a multi-session disc.
    bool Remark(const QStringList& words)
    {
        // Other remarks are free text and pass without effect.
        if (words.size() < 3 || words[1].toUpper() != QLatin1String("SESSION"))
            return true;
        bool ok = false;
        const int session = words[2].toInt(&ok);
        // Sessions may repeat or rise but not fall: after session 2, a remark naming 1 is refused.
        if (!ok || session < session_ || session > kMaxTrack)
            return Fail(QStringLiteral("bad session %1").arg(words[2]));
        // The pending track belongs to the earlier session and is closed here, so it must already
        // have its INDEX 01. The new number applies from the next TRACK line.
        if (!FinishTrack())
            return false;
        session_ = session;
        return true;
    }

    bool FinishTrack()
    {
        if (!track_)
            return true;
        // index1 starts out as sector 0 of file 0, a valid place, so only the flag tells a missing
        // INDEX 01 from a real one there.
        if (!index1_)
            return Fail(QStringLiteral("track %1 has no INDEX 01").arg(track_->number));
        // Keeps the tracks' points strictly ascending, which the layout relies on when it looks
        // for the track at a file's start. Equal points are refused as well, since the earlier
        // track would have no sectors.
        if (!sheet_.tracks.empty() && track_->FirstIndex() <= sheet_.tracks.back().index1)
            return Fail(QStringLiteral("track %1 starts before the end of track %2")
                            .arg(track_->number)
                            .arg(sheet_.tracks.back().number));
        sheet_.tracks.push_back(std::move(*track_));
        track_.reset();
        index1_ = false;
        return true;
    }

    // Gives -1 before the first FILE line.
    int CurrentFile() const { return static_cast<int>(sheet_.files.size()) - 1; }

    CueSheet sheet_;
    std::optional<CueTrack> track_;
    bool index1_ = false;
    int session_ = 1;
    int lineNumber_ = 0;
    QString error_;
};

} // namespace

CueParse ParseCueSheet(const QByteArray& text)
{
    // Sheets are short text; a NUL byte means some other kind of file.
    if (text.contains('\0'))
        return {std::nullopt, QStringLiteral("not a text file")};
    QString decoded = Decode(text);
    // A mark left in place would become part of the first keyword, and since unknown keywords are
    // ignored, that line would be lost without an error.
    if (decoded.startsWith(QChar(0xFEFF)))
        decoded.remove(0, 1);
    // Leaves the line feed as the one line ending, which Run splits on.
    decoded.remove(QLatin1Char('\r'));
    return Parser().Run(decoded);
}

} // namespace platform::os
