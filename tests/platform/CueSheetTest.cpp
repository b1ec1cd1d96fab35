// Cue sheets as rippers write them: what the parser keeps, what it refuses, and
// where the layout puts each track on the disc the rip was made from.
#include "platform/linux/discs/CueDisc.h"
#include "platform/linux/discs/CueSheet.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using namespace platform::os;

// Feeds literal sheets to ParseCueSheet and compares the fields kept or the error given, then
// hands parsed sheets and their files' lengths in sectors to LayOutCueSheet and checks track
// starts, lead-out and extents. Parsed joins the two halves: a sheet that fails to parse is
// recorded as a failure, and the test goes on with an empty sheet. Positions are counted at 75
// frames to the second, one frame to a sector, so 00:04:00 is sector 300.
CueSheet Parsed(const QByteArray& text)
{
    const CueParse parse = ParseCueSheet(text);
    // EXPECT, since gtest's ASSERT macros return without a value and so cannot stand in a function
    // that returns one.
    EXPECT_TRUE(parse.sheet) << parse.error.toStdString();
    return parse.sheet.value_or(CueSheet{});
}

TEST(CueSheet, KeepsFilesIndexesAndCdText)
{
    // One sheet mixes CRLF line ends, UTF-8 names, a lower-case keyword and indented lines, so
    // each of these has to be read without disturbing the others.
    const CueSheet sheet = Parsed("\xEF\xBB\xBF" // a byte-order mark, as some editors write
                                  "REM GENRE Folk\r\n"
                                  "PERFORMER \"Bj\xC3\xB6rk\"\r\n"
                                  "title \"Debut Tunes\"\r\n"
                                  "FILE \"Disc One.bin\" BINARY\r\n"
                                  "  TRACK 01 AUDIO\r\n"
                                  "    TITLE \"Human Behaviour\"\r\n"
                                  "    PERFORMER \"Bj\xC3\xB6rk\"\r\n"
                                  "    FLAGS DCP\r\n"
                                  "    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 MODE1/2048\r\n"
                                  "    INDEX 00 03:58:10\r\n"
                                  "    INDEX 01 04:00:10\r\n"
                                  "    INDEX 02 04:10:00\r\n"
                                  "    POSTGAP 00:02:00\r\n");
    EXPECT_EQ(sheet.performer, QString::fromUtf8("Bj\xC3\xB6rk"));
    EXPECT_EQ(sheet.title, "Debut Tunes");
    // The sizes are asserted before the elements are read: indexing an empty vector would be
    // undefined behaviour instead of a failed test.
    ASSERT_EQ(sheet.files.size(), 1u);
    EXPECT_EQ(sheet.files[0].name, "Disc One.bin");
    EXPECT_EQ(sheet.files[0].type, CueFileType::Binary);
    ASSERT_EQ(sheet.tracks.size(), 2u);
    EXPECT_EQ(sheet.tracks[0].title, "Human Behaviour");
    EXPECT_EQ(sheet.tracks[0].performer, QString::fromUtf8("Bj\xC3\xB6rk"));
    EXPECT_TRUE(sheet.tracks[0].audio);
    // A track without an INDEX 00 line has no index0 at all, which keeps it apart from a gap that
    // starts at frame 0.
    EXPECT_FALSE(sheet.tracks[0].index0);
    const CueTrack& data = sheet.tracks[1];
    EXPECT_FALSE(data.audio);
    EXPECT_EQ(data.sectorBytes, 2048);
    // A CuePoint holds the number of the file, counted from 0, and the frame in it: 03:58:10 is
    // 238 * 75 + 10 = 17860, whatever the sector size of the track.
    EXPECT_EQ(data.index0, (CuePoint{0, (3 * 60 + 58) * 75 + 10}));
    EXPECT_EQ(data.index1, (CuePoint{0, 4 * 60 * 75 + 10})) << "INDEX 02 is not INDEX 01";
    EXPECT_EQ(data.postgap, 150);
    EXPECT_TRUE(data.title.isEmpty()) << "the disc's title is not the track's";
}

TEST(CueSheet, ReadsPerTrackFilesSessionsAndTheirTypes)
{
    // The byte E9 followed by a space is not valid UTF-8, so the text has to be taken as Latin-1,
    // where E9 is the same letter that the expected string spells in UTF-8 as C3 A9.
    const CueSheet sheet = Parsed("PERFORMER \"Caf\xE9 Trio\"\n" // Latin-1, not UTF-8
                                  "REM SESSION 01\n"
                                  "FILE \"01 - One.wav\" WAVE\n"
                                  "  TRACK 01 AUDIO\n"
                                  "    INDEX 01 00:00:00\n"
                                  "  TRACK 02 AUDIO\n"
                                  "    INDEX 00 04:01:20\n"
                                  "FILE \"02 - Two.flac\" FLAC\n"
                                  "    INDEX 01 00:00:00\n"
                                  "FILE 03 raw take.bin MOTOROLA\n"
                                  "  TRACK 03 AUDIO\n"
                                  "    PREGAP 00:01:00\n"
                                  "    INDEX 01 00:00:00\n"
                                  "REM SESSION 02\n"
                                  "FILE \"data.bin\" BINARY\n"
                                  "  TRACK 04 MODE2/2352\n"
                                  "    INDEX 01 00:00:00\n");
    EXPECT_EQ(sheet.performer, QString::fromUtf8("Caf\xC3\xA9 Trio"));
    ASSERT_EQ(sheet.files.size(), 4u);
    EXPECT_EQ(sheet.files[0].type, CueFileType::Sound);
    EXPECT_EQ(sheet.files[1].type, CueFileType::Sound);
    EXPECT_EQ(sheet.files[2].name, "03 raw take.bin") << "an unquoted name keeps its spaces";
    EXPECT_EQ(sheet.files[2].type, CueFileType::Motorola);
    ASSERT_EQ(sheet.tracks.size(), 4u);
    // Track 2 spans two files. Its INDEX 00 comes before the second FILE line and so counts in
    // file 0, at 241 * 75 + 20 = 18095; its INDEX 01 comes after that line and counts in file 1.
    EXPECT_EQ(sheet.tracks[1].index0, (CuePoint{0, (4 * 60 + 1) * 75 + 20})) << "the gap appended to track 1's file";
    EXPECT_EQ(sheet.tracks[1].index1, (CuePoint{1, 0}));
    EXPECT_EQ(sheet.tracks[2].pregap, 75);
    // A REM SESSION line holds for the tracks after it until the next one, so track 3 is still in
    // session 1.
    EXPECT_EQ(sheet.tracks[2].session, 1);
    EXPECT_EQ(sheet.tracks[3].session, 2);
}

TEST(CueSheet, RefusesWhatIsNoUsableSheet)
{
    const struct {
        const char* what;
        // A QByteArray because the binary case holds NULs: its length of 8 is given, where a plain
        // C string would end after the first four bytes.
        QByteArray text;
        const char* error;
    } cases[] = {
        {"prose", "this is not a cue sheet\n", "no TRACK line"},
        {"binary", QByteArray("NER5\0\0\0\0", 8), "not a text file"},
        {"track first", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
        {"no index 01", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
            "line 4: track 1 has no INDEX 01"},
        {"skipped number", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n",
            "line 4: track 3 does not follow track 1"},
        {"seconds of 60", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
            "line 3: INDEX needs a number and mm:ss:ff"},
        {"frames of 75", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "line 3: INDEX needs"},
        {"unknown mode", "FILE a.bin BINARY\nTRACK 01 VIDEO\n", "line 2: unknown track mode VIDEO"},
        {"mp3", "FILE a.mp3 MP3\n", "line 1: unsupported file type MP3"},
        {"backwards", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n",
            "line 6: track 2 starts before the end of track 1"},
        {"sessions backwards", "REM SESSION 02\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 01\n",
            "line 5: bad session 01"},
    };
    for (const auto& c : cases) {
        const CueParse parse = ParseCueSheet(c.text);
        EXPECT_FALSE(parse.sheet) << c.what;
        EXPECT_TRUE(parse.error.startsWith(QLatin1String(c.error))) << c.what << ": " << parse.error.toStdString();
    }
}

// The disc every layout below describes: tracks at 0, 300 and 675, lead-out 1000.
const std::vector<int> kDiscStarts{0, 300, 675};

TEST(CueLayout, RipsOfOneDiscInEveryLayoutGiveThatDisc)
{
    const struct {
        const char* layout;
        QByteArray sheet;
        // One length for each FILE line, in the order of the sheet.
        std::vector<qint64> fileSectors;
    } cases[] = {
        {"one file",
            "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n"
            "TRACK 03 AUDIO\nINDEX 01 00:09:00\n",
            {1000}},
        {"file per track",
            "FILE 1.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE 2.wav WAVE\nTRACK 02 AUDIO\n"
            "INDEX 01 00:00:00\nFILE 3.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
            {300, 375, 325}},
        {"gaps appended to the previous file",
            "FILE 1.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "INDEX 00 00:03:50\nFILE 2.wav WAVE\nINDEX 01 00:00:00\n"
            "FILE 3.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
            {300, 375, 325}},
        {"gaps prepended to their own file",
            "FILE 1.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE 2.wav WAVE\n"
            "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:25\n"
            "FILE 3.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
            {275, 400, 325}},
        {"PREGAP not in the file",
            "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "PREGAP 00:01:00\nINDEX 01 00:03:00\nTRACK 03 AUDIO\nINDEX 01 00:08:00\n",
            {925}},
        {"POSTGAP not in the file",
            "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
            "INDEX 01 00:04:00\nTRACK 03 AUDIO\nINDEX 01 00:09:00\nPOSTGAP 00:01:00\n",
            {925}},
        {"track 1's PREGAP is the lead-in",
            "FILE d.bin BINARY\nTRACK 01 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\nINDEX 01 00:04:00\nTRACK 03 AUDIO\nINDEX 01 00:09:00\n",
            {1000}},
    };
    for (const auto& c : cases) {
        // Gaps must count once wherever they are stored. Prepended, file 1 ends at 275 and INDEX
        // 01 lies 25 sectors into file 2, giving 300. With PREGAP, INDEX 01 at 225 plus 75 sectors
        // of silence gives 300, and the 925 sectors of the file end at 1000. Track 1's PREGAP of
        // 150 sectors moves nothing.
        SCOPED_TRACE(c.layout);
        QString failure;
        const std::optional<CueLayout> layout = LayOutCueSheet(Parsed(c.sheet), c.fileSectors, &failure);
        ASSERT_TRUE(layout) << failure.toStdString();
        std::vector<int> starts;
        for (const TocTrack& t : layout->toc.tracks)
            starts.push_back(t.startLsn);
        EXPECT_EQ(starts, kDiscStarts);
        EXPECT_EQ(layout->toc.leadOutLsn, 1000);
        // Each extent has to start where the one before ended, so a hole or an overlap shows at
        // once; the sum at the end shows that the extents reach the lead-out.
        int covered = 0;
        for (const CueExtent& e : layout->extents) {
            EXPECT_EQ(e.startLsn, covered) << "extents without holes";
            covered += e.sectors;
        }
        EXPECT_EQ(covered, 1000);
    }
}

TEST(CueLayout, SilenceOfAPregapIsInNoFile)
{
    QString failure;
    const std::optional<CueLayout> layout =
        LayOutCueSheet(Parsed("FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP "
                              "00:01:00\nINDEX 01 00:03:00\n"),
            {600}, &failure);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->extents.size(), 3u);
    EXPECT_EQ(layout->extents[0].file, 0);
    // File -1 marks silence that no file holds. The file gives sectors 0 to 224, the silence fills
    // 225 to 299, and the file resumes from its own sector 225 at disc sector 300.
    EXPECT_EQ(layout->extents[1].file, -1);
    EXPECT_EQ(layout->extents[1].startLsn, 225);
    EXPECT_EQ(layout->extents[1].sectors, 75);
    EXPECT_EQ(layout->extents[2].fileSector, 225) << "the file goes on where it stopped";
    EXPECT_EQ(layout->extents[2].startLsn, 300);
}

TEST(CueLayout, ADiscLongerThanMsfAddressesReachIsRefused)
{
    // The last address is 99:59:74, lead-in included.
    constexpr qint64 kLongest = (99 * 60 + 59) * 75 + 74 - 150;
    // A single track from sector 0 puts the lead-out at the length of the file. The longest is
    // 449849 sectors, which with the 150 of the lead-in is 449999, or 99:59:74.
    const CueSheet oneFile = Parsed("FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    const CueSheet twoFiles = Parsed("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                     "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    const CueSheet longGap = Parsed("FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                    "TRACK 02 AUDIO\nPREGAP 999:00:00\nINDEX 01 00:01:00\n");
    const struct {
        const char* what;
        const CueSheet& sheet;
        // The lengths need 64 bits: 2^31 no longer fits an int, and two files of 2^30 each fit one
        // while their sum does not. An end cut to 32 bits could turn negative and pass for a short
        // disc.
        std::vector<qint64> fileSectors;
        bool fits;
    } cases[] = {
        {"the longest disc", oneFile, {kLongest}, true},
        {"one sector more", oneFile, {kLongest + 1}, false},
        {"a file of 2^31 sectors", oneFile, {qint64(1) << 31}, false},
        {"a 6 TB file", oneFile, {(qint64(6) << 40) / 2352}, false},
        {"files that add up to 2^31 sectors", twoFiles, {qint64(1) << 30, qint64(1) << 30}, false},
        {"a pregap beyond the end", longGap, {600}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString failure;
        const std::optional<CueLayout> layout = LayOutCueSheet(c.sheet, c.fileSectors, &failure);
        EXPECT_EQ(layout.has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(layout->toc.leadOutLsn, kLongest);
            continue;
        }
        // The address between the two checked parts differs from case to case and is left
        // unchecked.
        EXPECT_TRUE(failure.startsWith(QStringLiteral("longer than a CD can be (it would end at ")));
        EXPECT_TRUE(failure.endsWith(QStringLiteral(", beyond 99:59:74)"))) << failure.toStdString();
    }
}

TEST(CueLayout, HiddenTrackBeforeTrackOneStaysBeforeIt)
{
    QString failure;
    const std::optional<CueLayout> layout = LayOutCueSheet(
        Parsed("FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:30:00\n"), {3000}, &failure);
    ASSERT_TRUE(layout);
    // The 2250 sectors between INDEX 00 and INDEX 01 belong to no track's length: track 1 starts
    // at its INDEX 01 and keeps 3000 - 2250 = 750 sectors.
    EXPECT_EQ(layout->toc.tracks[0].startLsn, 30 * 75);
    EXPECT_EQ(layout->toc.TrackLengthSectors(1), 3000 - 30 * 75);
}

TEST(CueLayout, DataSessionStartsAfterTheAudioSessionsLeadOut)
{
    const QByteArray audio = "REM SESSION 01\nFILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                             "TRACK 02 AUDIO\nINDEX 01 00:04:00\nREM SESSION 02\n";
    // As rippers write the data track: straight after the audio in the file, with
    // or without its two-second pregap.
    for (const QByteArray& data : {QByteArray("TRACK 03 MODE1/2352\nINDEX 01 00:09:00\n"),
             QByteArray("TRACK 03 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:09:00\n"),
             QByteArray("TRACK 03 MODE1/2352\nINDEX 00 00:09:00\nINDEX 01 00:11:00\n")}) {
        SCOPED_TRACE(data.toStdString());
        // With INDEX 00 the two-second pregap is in the file, which is then 150 sectors longer:
        // 675 of audio, 150 of gap and 325 of data.
        const int fileSectors = data.contains("INDEX 00") ? 1150 : 1000;
        QString failure;
        const std::optional<CueLayout> layout = LayOutCueSheet(Parsed(audio + data), {fileSectors}, &failure);
        ASSERT_TRUE(layout) << failure.toStdString();
        const Toc& toc = layout->toc;
        ASSERT_EQ(toc.TrackCount(), 3);
        EXPECT_EQ(toc.tracks[2].session, 2);
        // The three ways of writing give the same start, since a pregap, stored or only named, is
        // part of the gap between sessions and is not added to it.
        EXPECT_EQ(toc.tracks[2].startLsn, 675 + kSessionGapSectors);
        // Track 2 runs from 300 to 675. Measured to the start of track 3 it would take in the
        // session gap as well.
        EXPECT_EQ(toc.TrackLengthSectors(2), 375) << "the last audio track ends at the audio session's lead-out";
        EXPECT_EQ(toc.leadOutLsn, 1000 + kSessionGapSectors);
    }
}

// INDEX 01 at 00:20:00 is sector 1500 of a file of 1000 and lies beyond it. At 00:04:00 it is
// sector 300 of a file of 300: just at the end, so the track is left with no sectors.
TEST(CueLayout, RefusesIndexesBeyondTheirFileAndEmptyTracks)
{
    const struct {
        QByteArray sheet;
        std::vector<qint64> fileSectors;
        const char* failure;
    } cases[] = {
        {"FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:20:00\n", {1000},
            "track 2 lies beyond the end of \"d.bin\""},
        {"FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n", {300},
            "track 2 is empty"},
    };
    for (const auto& c : cases) {
        QString failure;
        EXPECT_FALSE(LayOutCueSheet(Parsed(c.sheet), c.fileSectors, &failure));
        // The whole message is compared here, with the file's name in quotes as the sheet gives
        // it.
        EXPECT_EQ(failure, QLatin1String(c.failure));
    }
}

} // namespace
