// quenda-makedisc, checked the way the player sees its images: through libcdio.

#include "tools/MakeDisc.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One sector holds 588 stereo frames of 16-bit samples (588 * 4 = 2352 bytes), and 75 sectors make
// a second at 44100 Hz. Every length and file offset in these tests rests on that arithmetic.
constexpr int SectorBytes = 2352;

// Makes one shell word of any argument, since the command goes through std::system. Nothing is
// special inside single quotes except the quote itself, so that one closes the string, adds an
// escaped quote and reopens it: O'Neil becomes 'O'\''Neil'.
std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program as a child through the shell and returns its exit status. A child that did not
// exit normally gives -1, which matches none of the statuses the tests expect (0, 1 or 2).
int RunMakedisc(const std::vector<std::string>& args)
{
    std::string cmd = ShellQuote(QUENDA_MAKEDISC);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += ShellQuote(a);
    }
    // The complaint on stderr is dropped here; tests that check its wording call WriteDisc
    // in-process instead.
    cmd += " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Owns one libcdio handle for an opened image. Copying is deleted because two owners would destroy
// the same handle. p stays null when the image cannot be opened, so tests assert on p before they
// call the other methods.
struct Image {
    CdIo_t* p = nullptr;
    // DRIVER_UNKNOWN leaves the choice of driver to libcdio, so a .cue and a .toc open through the
    // same constructor; tests then check which driver was picked.
    explicit Image(const fs::path& path) { p = cdio_open(path.c_str(), DRIVER_UNKNOWN); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image()
    {
        if (p != nullptr)
            cdio_destroy(p);
    }
    int Tracks() const { return cdio_get_last_track_num(p) - cdio_get_first_track_num(p) + 1; }
    lsn_t Start(int track) const { return cdio_get_track_lsn(p, static_cast<track_t>(track)); }
    // Valid for the last track too: libcdio takes the last track number plus one as the lead-out,
    // whose start is the end of the disc.
    lsn_t Length(int track) const { return Start(track + 1) - Start(track); }
    // Track 0 stands for the disc as a whole. Missing CD-Text and a missing field both come back
    // as an empty string.
    std::string Text(cdtext_field_t field, int track) const
    {
        cdtext_t* t = cdio_get_cdtext(p);
        if (t == nullptr)
            return {};
        const char* s = cdtext_get_const(t, field, static_cast<track_t>(track));
        return s != nullptr ? s : "";
    }
    // Reads a whole track as interleaved samples, left first, 1176 of them per sector. The result
    // is empty when the read fails.
    std::vector<int16_t> Samples(int track) const
    {
        const lsn_t n = Length(track);
        std::vector<uint8_t> raw(static_cast<std::size_t>(n) * SectorBytes);
        if (cdio_read_audio_sectors(p, raw.data(), Start(track), static_cast<uint32_t>(n)) != DRIVER_OP_SUCCESS)
            return {};
        std::vector<int16_t> pcm(raw.size() / 2);
        // The bytes are little-endian whatever the host is: 0x34 0x12 gives 0x1234, and 0xFF 0xFF
        // gives -1 after the cast.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
        return pcm;
    }
};

class MakeDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        cdio_loglevel_default = CDIO_LOG_ERROR;
        std::string templ = (fs::temp_directory_path() / "makedisc-XXXXXX").string();
        // mkdtemp writes the unique name over the X's in place, so it needs the string's own
        // writable buffer. Each test gets a fresh directory, which the checks for leftover files
        // depend on.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Positive-going zero crossings of the left channel, as a frequency.
double LeftFrequency(const std::vector<int16_t>& pcm)
{
    int crossings = 0;
    // Starts at the second frame because each step looks back one left sample. Index 1, 3 and so
    // on belong to the right channel and are skipped.
    for (std::size_t i = 2; i < pcm.size(); i += 2)
        if (pcm[i - 2] < 0 && pcm[i] >= 0)
            ++crossings;
    // Half the sample count is the number of frames. Four seconds of a 440 Hz sine starting at
    // phase zero show 1759 crossings, as the start itself is not counted: 1759 * 44100 / 176400 =
    // 439.75, hence the tolerance of 1 Hz in the caller.
    return crossings * 44100.0 / static_cast<double>(pcm.size() / 2);
}

// Level over both channels as a fraction of full scale: a sine of amplitude 16384 gives about
// 0.354. The input must not be empty, or the division is 0 by 0.
double Rms(const std::vector<int16_t>& pcm)
{
    double sum = 0;
    for (int16_t s : pcm)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(pcm.size())) / 32768.0;
}

TEST_F(MakeDisc, DemoDiscHasFiveDistinctTunedTracksWithCdText)
{
    const fs::path cue = dir / "Quenda Demo.cue";
    ASSERT_EQ(RunMakedisc({cue.string()}), 0);
    Image img(cue);
    ASSERT_NE(img.p, nullptr);
    EXPECT_EQ(cdio_get_driver_id(img.p), DRIVER_BINCUE);
    ASSERT_EQ(img.Tracks(), 5);
    EXPECT_EQ(img.Start(1), 0);
    // Sectors count from 0, so the end of the disc as libcdio reports it equals the number of
    // sectors in the .bin.
    EXPECT_EQ(cdio_get_disc_last_lsn(img.p), static_cast<lsn_t>(fs::file_size(dir / "Quenda Demo.bin") / SectorBytes));

    EXPECT_EQ(img.Text(CDTEXT_FIELD_TITLE, 0), "Quenda Demo");
    EXPECT_FALSE(img.Text(CDTEXT_FIELD_PERFORMER, 0).empty());
    const std::array<const char*, 5> titles = {"Twinkle, Twinkle, Little Star", "Ode to Joy", "Frere Jacques",
        "Greensleeves", "Yankee Doodle"};
    std::vector<double> levels;
    for (int t = 1; t <= 5; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(cdio_get_track_format(img.p, static_cast<track_t>(t)), TRACK_FORMAT_AUDIO);
        EXPECT_EQ(img.Text(CDTEXT_FIELD_TITLE, t), titles[static_cast<std::size_t>(t - 1)]);
        // At 75 sectors a second the bounds are 1500 and 3000 sectors, or 20 to 40 seconds.
        EXPECT_GE(img.Length(t), 20 * 75);
        EXPECT_LE(img.Length(t), 40 * 75);
        const std::vector<int16_t> pcm = img.Samples(t);
        ASSERT_FALSE(pcm.empty());
        int peak = 0;
        // Widened to int because 32768, the magnitude of the lowest sample, does not fit in
        // int16_t. The strict bound below thus rejects a sample at either end of the range.
        for (int16_t s : pcm)
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_LT(peak, 32767) << "clipped";
        EXPECT_GT(Rms(pcm), 0.05) << "too quiet to hear";
        levels.push_back(Rms(pcm));
        // A natural-length track ends in silence, so no click at the next track.
        EXPECT_EQ(std::abs(static_cast<int>(pcm.back())) + std::abs(static_cast<int>(pcm[pcm.size() - 2])), 0);
    }
    // Five different tunes cannot match sample for sample at the start.
    std::vector<std::vector<int16_t>> heads;
    for (int t = 1; t <= 5; ++t) {
        auto pcm = img.Samples(t);
        // Keeps the first four seconds, 352800 samples. The tracks run for at least 20 seconds, so
        // this cuts rather than pads.
        pcm.resize(44100 * 2 * 4);
        heads.push_back(pcm);
    }
    for (std::size_t a = 0; a < heads.size(); ++a)
        for (std::size_t b = a + 1; b < heads.size(); ++b)
            EXPECT_NE(heads[a], heads[b]) << a << " vs " << b;
}

TEST_F(MakeDisc, ToneTracksAreSinesOf440HzTimesTheTrackNumber)
{
    const fs::path cue = dir / "tone.cue";
    ASSERT_EQ(RunMakedisc({"--tone", "--tracks", "3", "--seconds", "4", cue.string()}), 0);
    Image img(cue);
    ASSERT_NE(img.p, nullptr);
    ASSERT_EQ(img.Tracks(), 3);
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        const std::vector<int16_t> pcm = img.Samples(t);
        // Four seconds are 300 sectors of 1176 samples, which is the same 352800, so no rounding
        // is involved.
        ASSERT_EQ(pcm.size(), 4u * 44100 * 2);
        EXPECT_NEAR(LeftFrequency(pcm), 440.0 * t, 1.0);
        // The RMS of a sine is its amplitude over the square root of two, so this pins the tone at
        // half of full scale.
        EXPECT_NEAR(Rms(pcm), 0.5 / std::sqrt(2.0), 0.002);
        for (std::size_t s = 0; s < pcm.size(); s += 2)
            ASSERT_EQ(pcm[s], pcm[s + 1]) << "channels differ";
    }
}

TEST_F(MakeDisc, SineRunsOnAcrossTrackJoinsWithoutAPhaseJump)
{
    const fs::path cue = dir / "sine.cue";
    // The lengths are chosen so that joins fall inside a period: track 1 has 301 * 588 = 176988
    // frames, which leaves track 2 to start at frame 88 of 100. A generator that restarted its
    // phase at each track would fail there.
    ASSERT_EQ(RunMakedisc({"--sine", "441", "--tracks", "3", "--frames", "301,302,303", cue.string()}), 0);
    Image img(cue);
    ASSERT_NE(img.p, nullptr);
    ASSERT_EQ(img.Tracks(), 3);
    std::vector<int16_t> disc;
    for (int t = 1; t <= 3; ++t) {
        const std::vector<int16_t> pcm = img.Samples(t);
        disc.insert(disc.end(), pcm.begin(), pcm.end());
    }
    // 441 Hz is 100 frames a period: the whole disc is one sine from frame 0 on.
    for (std::size_t frame = 0; frame < disc.size() / 2; ++frame) {
        // Taking the frame modulo the period keeps the argument of sin small, so the reference
        // does not lose precision late in the disc. The tolerance of one step allows for rounding
        // to integers.
        const double expected =
            16384.0 * std::sin(2.0 * 3.14159265358979323846 * static_cast<double>(frame % 100) / 100.0);
        ASSERT_NEAR(disc[2 * frame], expected, 1.0) << "frame " << frame;
    }
}

TEST_F(MakeDisc, LengthsInSecondsRoundToSectorsAndFramesAreExact)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<lsn_t> lengths;
    };
    // A list of lengths sets the number of tracks by itself, while a single length with --tracks
    // applies to every track. 4.2 s is 315 sectors exactly; 6.5 s is 487.5 and rounds up to 488.
    const std::vector<Case> cases = {
        {{"--seconds", "4.2,5,6.5"}, {315, 375, 488}},
        {{"--tracks", "2", "--seconds", "4"}, {300, 300}},
        {{"--frames", "1,7,75"}, {1, 7, 75}},
        {{"--tracks", "4", "--frames", "2"}, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // All cases write to the same name, so each run also has to replace the image of the one
        // before.
        const fs::path cue = dir / "len.cue";
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--tone");
        args.push_back(cue.string());
        ASSERT_EQ(RunMakedisc(args), 0);
        Image img(cue);
        ASSERT_NE(img.p, nullptr);
        ASSERT_EQ(img.Tracks(), static_cast<int>(c.lengths.size()));
        lsn_t total = 0;
        for (int t = 1; t <= img.Tracks(); ++t) {
            // Each track must start where the previous one ended, with no gap: the first case
            // starts at 0, 315 and 690.
            EXPECT_EQ(img.Start(t), total);
            EXPECT_EQ(img.Length(t), c.lengths[static_cast<std::size_t>(t - 1)]);
            total += c.lengths[static_cast<std::size_t>(t - 1)];
        }
        EXPECT_EQ(static_cast<lsn_t>(fs::file_size(dir / "len.bin")), total * SectorBytes);
    }
}

TEST_F(MakeDisc, TitleAndArtistBecomeDiscCdText)
{
    const fs::path cue = dir / "named.cue";
    // The apostrophe and ampersand must survive both the shell and the cue sheet unchanged.
    ASSERT_EQ(RunMakedisc({"--title", "Night Drive", "--artist", "Ann O'Neil & Co.", "--frames", "5", cue.string()}),
        0);
    Image img(cue);
    ASSERT_NE(img.p, nullptr);
    EXPECT_EQ(img.Text(CDTEXT_FIELD_TITLE, 0), "Night Drive");
    EXPECT_EQ(img.Text(CDTEXT_FIELD_PERFORMER, 0), "Ann O'Neil & Co.");
}

// GF(2^8) with x^8+x^4+x^3+x^2+1, as CD error correction uses.
uint8_t Times2(uint8_t v)
{
    // The cast drops bit 8 after the shift, and 0x1D is what that x^8 term reduces to: 0x80
    // becomes 0x1D, while 0x03 simply becomes 0x06.
    return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0));
}

// Both syndromes of one Reed-Solomon codeword are zero when its parity is right.
bool CodewordValid(const std::vector<uint8_t>& word)
{
    uint8_t s0 = 0;
    uint8_t s1 = 0;
    // s0 is the plain XOR of the word; s1 evaluates it as a polynomial at 2 by Horner's rule, so
    // it also depends on the order of bytes. The word 1, 3, 2 gives zero for both, while 3, 2, 1
    // gives s0 = 0 but s1 = 9.
    for (uint8_t b : word) {
        s0 ^= b;
        s1 = Times2(s1) ^ b;
    }
    return s0 == 0 && s1 == 0;
}

// The sector checksum worked out one bit at a time, lowest bit first, starting from 0 and without
// a final inversion. The single byte 0x80 shifts down to 1 in seven steps and the eighth yields
// 0xD8018001.
uint32_t EdcBitwise(const uint8_t* data, std::size_t n)
{
    uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xD8018001u : crc >> 1;
    }
    return crc;
}

void ExpectValidMode1Sector(const std::array<uint8_t, SectorBytes>& s, lsn_t lsn)
{
    const std::array<uint8_t, 12> sync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_TRUE(std::equal(sync.begin(), sync.end(), s.begin()));
    msf_t msf;
    // libcdio returns the address in BCD with the 150-sector lead included, which is the form the
    // header stores: LSN 13 is 00:02:13, bytes 0x00 0x02 0x13.
    cdio_lsn_to_msf(lsn, &msf);
    EXPECT_EQ(s[12], msf.m);
    EXPECT_EQ(s[13], msf.s);
    EXPECT_EQ(s[14], msf.f);
    EXPECT_EQ(s[15], 1);
    // The EDC is stored little-endian and covers the 0x810 = 2064 bytes before it: 16 of sync and
    // header plus 2048 of user data. The top byte is widened first so that its high bit is not
    // shifted into the sign of an int.
    const uint32_t edc = s[0x810] | (s[0x811] << 8) | (s[0x812] << 16) | (static_cast<uint32_t>(s[0x813]) << 24);
    EXPECT_EQ(edc, EdcBitwise(s.data(), 0x810));
    // P vectors: 43 columns of 26 words per byte plane; Q vectors: 26 diagonals of 45 words.
    const uint8_t* w = s.data() + 12;
    // From byte 12 on, the sector is taken as 1170 two-byte words, and the two bytes of each word
    // belong to separate codes. Words 0 to 1031 are covered by P, 1032 to 1117 are P parity and
    // 1118 to 1169 are Q parity.
    for (int plane = 0; plane < 2; ++plane) {
        for (int n = 0; n < 43; ++n) {
            std::vector<uint8_t> word;
            // A column takes every 43rd word, and its last two rows are the parity: column 0 is
            // words 0, 43 and so on to 1032 and 1075.
            for (int m = 0; m < 26; ++m)
                word.push_back(w[2 * (43 * m + n) + plane]);
            EXPECT_TRUE(CodewordValid(word)) << "P column " << n;
        }
        for (int n = 0; n < 26; ++n) {
            std::vector<uint8_t> word;
            // A diagonal moves 44 words a step and wraps at 1118 = 43 * 26, so Q covers the P
            // parity as well. Diagonal 1 starts at words 43 and 87 and has wrapped to 25 by m =
            // 25.
            for (int m = 0; m < 43; ++m)
                word.push_back(w[2 * ((44 * m + 43 * n) % 1118) + plane]);
            word.push_back(w[2 * (1118 + n) + plane]);
            word.push_back(w[2 * (1144 + n) + plane]);
            EXPECT_TRUE(CodewordValid(word)) << "Q diagonal " << n;
        }
    }
}

TEST_F(MakeDisc, DataTrackIsValidMode1WithARecognisablePattern)
{
    const fs::path cue = dir / "mixed.cue";
    ASSERT_EQ(RunMakedisc({"--tracks", "3", "--data", "2", "--frames", "10", cue.string()}), 0);
    Image img(cue);
    ASSERT_NE(img.p, nullptr);
    ASSERT_EQ(img.Tracks(), 3);
    EXPECT_EQ(cdio_get_track_format(img.p, 1), TRACK_FORMAT_AUDIO);
    EXPECT_EQ(cdio_get_track_format(img.p, 2), TRACK_FORMAT_DATA);
    EXPECT_EQ(cdio_get_track_format(img.p, 3), TRACK_FORMAT_AUDIO);
    EXPECT_EQ(img.Text(CDTEXT_FIELD_TITLE, 2), "Data");

    std::array<char, 2048> user{};
    // With ten sectors a track, track 2 starts at LSN 10 and this reads LSN 13. The number in the
    // text is therefore the position on the disc, not within the track.
    ASSERT_EQ(cdio_read_mode1_sector(img.p, user.data(), img.Start(2) + 3, false), DRIVER_OP_SUCCESS);
    EXPECT_EQ(std::string(user.data(), 34), "QUENDA DATA TRACK 02 SECTOR 000013");

    // The libcdio call above yields user data only, so sync, header and parity are checked on the
    // raw file. Tracks lie back to back in the .bin, which puts LSN 13 at byte 13 * 2352 = 30576.
    std::ifstream bin(dir / "mixed.bin", std::ios::binary);
    for (lsn_t lsn = img.Start(2); lsn < img.Start(3); ++lsn) {
        SCOPED_TRACE(lsn);
        std::array<uint8_t, SectorBytes> raw{};
        bin.seekg(static_cast<std::streamoff>(lsn) * SectorBytes);
        ASSERT_TRUE(bin.read(reinterpret_cast<char*>(raw.data()), SectorBytes));
        ExpectValidMode1Sector(raw, lsn);
    }
}

TEST_F(MakeDisc, TocDescribesTheSameDiscForLibcdio)
{
    const fs::path cue = dir / "both.cue";
    ASSERT_EQ(RunMakedisc({"--toc", "--tone", "--tracks", "3", "--data", "3", "--frames", "300,320,90", "--title",
                  "Toc Disc", cue.string()}),
        0);
    ASSERT_TRUE(fs::exists(dir / "both.toc"));
    // libcdio opens the .toc's FILE names relative to the current directory.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Image toc(dir / "both.toc");
    Image bincue(cue);
    // The current directory belongs to the whole process, so it is restored before any assertion
    // can leave the test; TearDown removes the directory it pointed to.
    fs::current_path(before);
    ASSERT_NE(toc.p, nullptr);
    ASSERT_NE(bincue.p, nullptr);
    EXPECT_EQ(cdio_get_driver_id(toc.p), DRIVER_CDRDAO);
    ASSERT_EQ(toc.Tracks(), 3);
    for (int t = 1; t <= 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(toc.Start(t), bincue.Start(t));
        EXPECT_EQ(cdio_get_track_format(toc.p, static_cast<track_t>(t)),
            cdio_get_track_format(bincue.p, static_cast<track_t>(t)));
        EXPECT_EQ(toc.Text(CDTEXT_FIELD_TITLE, t), bincue.Text(CDTEXT_FIELD_TITLE, t));
    }
    EXPECT_EQ(toc.Length(2), 320);
    EXPECT_EQ(toc.Text(CDTEXT_FIELD_TITLE, 0), "Toc Disc");
    EXPECT_EQ(toc.Samples(2), bincue.Samples(2));
    std::array<char, 2048> fromToc{};
    std::array<char, 2048> fromCue{};
    ASSERT_EQ(cdio_read_mode1_sector(toc.p, fromToc.data(), toc.Start(3), false), DRIVER_OP_SUCCESS);
    ASSERT_EQ(cdio_read_mode1_sector(bincue.p, fromCue.data(), bincue.Start(3), false), DRIVER_OP_SUCCESS);
    EXPECT_EQ(fromToc, fromCue);
}

TEST_F(MakeDisc, RefusesWhatWouldMakeABrokenImageAndWritesNothing)
{
    const std::string cue = (dir / "bad.cue").string();
    // Each case must be refused as a bad description, status 2, rather than as a failed write,
    // status 1. The four-second minimum concerns --seconds; --frames accepts tracks as short as
    // one sector, as the length test shows.
    const std::vector<std::vector<std::string>> cases = {
        {(dir / "bad.Cue").string()}, // libcdio would not find the .bin
        {"--seconds", "3.9", cue}, // shorter than a CD track may be
        {"--tracks", "0", cue},
        {"--tracks", "100", cue},
        {"--tracks", "3", "--data", "4", cue},
        {"--tone", "--tracks", "51", "--frames", "1", cue}, // 22440 Hz is above Nyquist
        {"--sine", "22050", cue},
        {"--sine", "441,882", cue},
        {"--sine", "441", "--tone", cue},
        {"--tracks", "3", "--seconds", "4,5", cue},
        {"--seconds", "4", "--frames", "5", cue},
        {"--frames", "0", cue},
        {"--seconds", "five", cue},
        {"--title", "say \"hi\"", cue},
        {"--artist", "Bj\xC3\xB6rk", cue},
        {"--title", std::string(81, 'x'), cue},
        {"--frames", "1000000", "--tracks", "99", cue}, // past 99:59:74
        {"--bogus", cue},
        {"--tracks"},
        {},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? std::string("no arguments") : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_EQ(RunMakedisc(args), 2);
        // The cases share one directory, so it has to be empty after each of them, temporary files
        // included.
        EXPECT_TRUE(fs::is_empty(dir));
    }
}

TEST_F(MakeDisc, UnwritableDestinationFailsWithoutLeftovers)
{
    EXPECT_EQ(RunMakedisc({(dir / "missing" / "x.cue").string()}), 1);
    // A file system that takes no more must be reported, not taken for a finished image: the
    // child inherits a file-size limit of 64 KB (and an ignored SIGXFSZ, so writes fail instead).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. Keeping the hard limit as it was lets the process raise the
    // soft one again afterwards.
    const rlimit small{64 * 1024, saved.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Ten seconds of audio take 750 * 2352 = 1764000 bytes, far past the 65536 allowed, so the
    // write fails partway through the image.
    const int status = RunMakedisc({"--seconds", "10", (dir / "full.cue").string()});
    // Limit and signal handler are restored before the expectations run, because they apply to
    // this process too and would affect files the test program itself writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(dir / "full.cue"));
    EXPECT_FALSE(fs::exists(dir / "full.bin"));
    EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
}

// Returns the file byte for byte. A file that cannot be opened gives an empty string, which is why
// the caller checks for emptiness before comparing the text files.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Test fixtures call the writer in-process: it must write what the program writes and
// report as the program exits.
TEST_F(MakeDisc, InProcessWriterWritesWhatTheProgramWritesAndReportsItsStatus)
{
    const std::vector<std::string> options = {"--toc", "--tracks", "2", "--data", "2", "--frames", "7"};
    std::vector<std::string> byProgram = options;
    byProgram.push_back((dir / "program.cue").string());
    ASSERT_EQ(RunMakedisc(byProgram), 0);
    std::vector<std::string> inProcess = options;
    inProcess.push_back((dir / "writer.cue").string());
    // Starts non-empty to prove that a successful call clears the string.
    std::string error = "stale";
    ASSERT_EQ(quenda::makedisc::WriteDisc(inProcess, error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Contents(dir / "writer.bin"), Contents(dir / "program.bin"));
    for (const char* kind : {".cue", ".toc"}) {
        std::string written = Contents(fs::path(dir / "writer").replace_extension(kind));
        std::string expected = Contents(fs::path(dir / "program").replace_extension(kind));
        ASSERT_FALSE(written.empty()) << kind;
        // The text files name their .bin, so the two outputs differ in that name alone. The search
        // may resume at the same position because the replacement does not contain the text
        // sought.
        for (std::size_t at = expected.find("program.bin"); at != std::string::npos;
             at = expected.find("program.bin", at))
            expected.replace(at, 11, "writer.bin");
        EXPECT_EQ(written, expected) << kind;
    }

    EXPECT_EQ(quenda::makedisc::WriteDisc({"--tracks", "0", (dir / "bad.cue").string()}, error), 2);
    EXPECT_EQ(error, "--tracks: must be 1 to 99");
    EXPECT_EQ(quenda::makedisc::WriteDisc({(dir / "missing" / "x.cue").string()}, error), 1);
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "bad.bin"));
}

} // namespace
