// The disc-image writer of quenda-makedisc: a CUE/BIN audio disc image (and optionally a cdrdao
// .toc for the same .bin). Without options it writes the demo disc: five synthesised tunes with
// CD-Text.
//
// The .bin is raw CD sectors of 2352 bytes: audio as 16-bit little-endian stereo at 44.1 kHz,
// a data track as MODE1 raw sectors (sync, header, 2048 bytes of user data, EDC and ECC).
// Every track starts at INDEX 01 right after the previous one, with no pregap, so the sector
// offsets in the .bin are the disc's LSNs and libcdio reports track 1 at 00:02:00.
//
// It also writes images laid out as rippers lay them out: one file per track, WAVE files,
// a data file named unlike the sheet, and Enhanced CDs whose data track is in a second
// session (marked REM SESSION; the 11,400 sectors between the sessions are in no file).

#include "tools/MakeDisc.h"

#include "platform/linux/files/SafeFileWrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

constexpr int SampleRate = 44100;
constexpr int SectorBytes = 2352;
constexpr int FramesPerSector = 588; // stereo sample frames in one audio sector
constexpr int SectorsPerSecond = 75;
constexpr int MinTrackSectors = 4 * SectorsPerSecond;
constexpr int LeadInSectors = 150;
// Cue sheet and TOC addresses are written as mm:ss:ff with two-digit minutes.
constexpr long MaxDiscSectors = (99L * 60 + 59) * SectorsPerSecond + 74;
constexpr int MaxTracks = 99;
constexpr double ToneBaseHz = 440.0;
constexpr double ToneAmplitude = 16384.0; // half of full scale
constexpr double TunePeak = 0.7; // tunes are normalised to this fraction of full scale
constexpr std::size_t MaxTextLength = 80; // longest TITLE/PERFORMER a cue sheet allows

// What stopped a step, in words for the user; none when the step went well.
using Error = std::optional<std::string>;

// A number with leading zeros to `width` digits.
std::string Padded(long value, std::size_t width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

// ---------------------------------------------------------------------------------------------
// Tunes

struct Note {
    int midi; // 0 is a rest
    double beats;
};

struct Timbre {
    std::array<double, 9> harmonics; // amplitude of partial 1, 2, 3, ...
    double attack; // seconds
    double decay; // seconds, from the attack peak down to the sustain level
    double sustain; // level held while the note sounds; 0 with pluck
    double release; // seconds after the note ends
    double pluck; // exponential decay time constant in seconds; 0 = none
    double vibrato; // relative frequency deviation at 5.5 Hz
};

struct Voice {
    std::vector<Note> notes;
    double startBeat;
    int repeats;
    double gain;
    double pan; // -1 left .. +1 right
};

struct Tune {
    const char* title;
    double bpm;
    Timbre timbre;
    std::vector<Voice> voices;
};

// MIDI note numbers.
enum : int {
    R = 0,
    G3 = 55,
    A3 = 57,
    B3 = 59,
    C4 = 60,
    D4 = 62,
    E4 = 64,
    F4 = 65,
    Fs4 = 66,
    G4 = 67,
    Gs4 = 68,
    A4 = 69,
    B4 = 71,
    C5 = 72,
    D5 = 74,
    E5 = 76,
    F5 = 77,
    Fs5 = 78,
    G5 = 79,
    A5 = 81,
};

// A line is a phrase of the tune.
// clang-format off
std::vector<Note> Twinkle()
{
    return {{C4, 1}, {C4, 1}, {G4, 1}, {G4, 1}, {A4, 1}, {A4, 1}, {G4, 2},
            {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 1}, {D4, 1}, {C4, 2},
            {G4, 1}, {G4, 1}, {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 2},
            {G4, 1}, {G4, 1}, {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 2},
            {C4, 1}, {C4, 1}, {G4, 1}, {G4, 1}, {A4, 1}, {A4, 1}, {G4, 2},
            {F4, 1}, {F4, 1}, {E4, 1}, {E4, 1}, {D4, 1}, {D4, 1}, {C4, 2}};
}

std::vector<Note> OdeToJoy()
{
    return {{E4, 1}, {E4, 1}, {F4, 1}, {G4, 1}, {G4, 1}, {F4, 1}, {E4, 1}, {D4, 1},
            {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}, {E4, 1.5}, {D4, 0.5}, {D4, 2},
            {E4, 1}, {E4, 1}, {F4, 1}, {G4, 1}, {G4, 1}, {F4, 1}, {E4, 1}, {D4, 1},
            {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}, {D4, 1.5}, {C4, 0.5}, {C4, 2},
            {D4, 1}, {D4, 1}, {E4, 1}, {C4, 1}, {D4, 1}, {E4, 0.5}, {F4, 0.5}, {E4, 1}, {C4, 1},
            {D4, 1}, {E4, 0.5}, {F4, 0.5}, {E4, 1}, {D4, 1}, {C4, 1}, {D4, 1}, {G3, 2},
            {E4, 1}, {E4, 1}, {F4, 1}, {G4, 1}, {G4, 1}, {F4, 1}, {E4, 1}, {D4, 1},
            {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}, {D4, 1.5}, {C4, 0.5}, {C4, 2}};
}

std::vector<Note> FrereJacques()
{
    return {{C4, 1}, {D4, 1}, {E4, 1}, {C4, 1}, {C4, 1}, {D4, 1}, {E4, 1}, {C4, 1},
            {E4, 1}, {F4, 1}, {G4, 2}, {E4, 1}, {F4, 1}, {G4, 2},
            {G4, 0.5}, {A4, 0.5}, {G4, 0.5}, {F4, 0.5}, {E4, 1}, {C4, 1},
            {G4, 0.5}, {A4, 0.5}, {G4, 0.5}, {F4, 0.5}, {E4, 1}, {C4, 1},
            {C4, 1}, {G3, 1}, {C4, 2}, {C4, 1}, {G3, 1}, {C4, 2}};
}

std::vector<Note> Greensleeves()
{
    return {{A4, 1},
            {C5, 2}, {D5, 1}, {E5, 1.5}, {F5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1},
            {G4, 1.5}, {A4, 0.5}, {B4, 1}, {C5, 2}, {A4, 1}, {A4, 1.5}, {Gs4, 0.5}, {A4, 1},
            {B4, 2}, {Gs4, 1}, {E4, 2}, {A4, 1},
            {C5, 2}, {D5, 1}, {E5, 1.5}, {F5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1},
            {G4, 1.5}, {A4, 0.5}, {B4, 1}, {C5, 1.5}, {B4, 0.5}, {A4, 1},
            {Gs4, 1.5}, {Fs4, 0.5}, {Gs4, 1}, {A4, 3},
            {G5, 3}, {G5, 1.5}, {Fs5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1},
            {G4, 1.5}, {A4, 0.5}, {B4, 1}, {C5, 2}, {A4, 1}, {A4, 1.5}, {Gs4, 0.5}, {A4, 1},
            {B4, 2}, {Gs4, 1}, {E4, 3},
            {G5, 3}, {G5, 1.5}, {Fs5, 0.5}, {E5, 1}, {D5, 2}, {B4, 1},
            {G4, 1.5}, {A4, 0.5}, {B4, 1}, {C5, 1.5}, {B4, 0.5}, {A4, 1},
            {Gs4, 1.5}, {Fs4, 0.5}, {Gs4, 1}, {A4, 3}};
}

std::vector<Note> YankeeDoodle()
{
    return {{G4, 1}, {G4, 1}, {A4, 1}, {B4, 1}, {G4, 1}, {B4, 1}, {A4, 1}, {D4, 1},
            {G4, 1}, {G4, 1}, {A4, 1}, {B4, 1}, {G4, 2}, {Fs4, 2},
            {G4, 1}, {G4, 1}, {A4, 1}, {B4, 1}, {C5, 1}, {B4, 1}, {A4, 1}, {G4, 1},
            {Fs4, 1}, {D4, 1}, {E4, 1}, {Fs4, 1}, {G4, 2}, {G4, 2},
            {E5, 1}, {Fs5, 1}, {E5, 1}, {D5, 1}, {E5, 1}, {Fs5, 1}, {G5, 2},
            {D5, 1}, {E5, 1}, {D5, 1}, {C5, 1}, {B4, 2}, {G4, 2},
            {E5, 1}, {Fs5, 1}, {E5, 1}, {D5, 1}, {E5, 1}, {Fs5, 1}, {G5, 1}, {E5, 1},
            {D5, 1}, {G5, 1}, {Fs5, 1}, {A5, 1}, {G5, 2}, {G5, 2}};
}
// clang-format on

// Five tunes, each with its own instrument, so the tracks are told apart by ear.
const std::vector<Tune>& Tunes()
{
    static const std::vector<Tune> all = {
        {"Twinkle, Twinkle, Little Star", 100, {{1.0, 0.35, 0.2, 0.08, 0.05}, 0.004, 0.0, 0.0, 0.25, 0.45, 0.0},
            {{Twinkle(), 0, 1, 1.0, -0.2}}},
        {"Ode to Joy", 120, {{1.0, 0.6, 0.4, 0.3, 0.2, 0.12, 0.08}, 0.02, 0.08, 0.75, 0.08, 0.0, 0.0},
            {{OdeToJoy(), 0, 1, 1.0, 0.15}}},
        {"Frere Jacques", 150, {{1.0, 0.12, 0.05, 0.02}, 0.05, 0.1, 0.8, 0.12, 0.0, 0.004},
            {{FrereJacques(), 0, 2, 1.0, -0.5}, {FrereJacques(), 8, 2, 0.8, 0.5}}},
        {"Greensleeves", 160, {{1.0, 0.7, 0.45, 0.3, 0.2, 0.12, 0.07, 0.04}, 0.003, 0.0, 0.0, 0.3, 0.6, 0.0},
            {{Greensleeves(), 0, 1, 1.0, 0.0}}},
        {"Yankee Doodle", 160, {{1.0, 0.0, 0.45, 0.0, 0.25, 0.0, 0.12, 0.0, 0.06}, 0.015, 0.05, 0.7, 0.05, 0.0, 0.0},
            {{YankeeDoodle(), 0, 1, 1.0, 0.25}}},
    };
    return all;
}

double NoteHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

double VoiceBeats(const Voice& v)
{
    double beats = 0;
    for (const Note& n : v.notes)
        beats += n.beats;
    return v.startBeat + beats * v.repeats;
}

double TuneBeats(const Tune& t)
{
    double beats = 0;
    for (const Voice& v : t.voices)
        beats = std::max(beats, VoiceBeats(v));
    return beats;
}

constexpr double TuneTailSeconds = 1.5; // lets the last note ring out

long NaturalTuneSectors(const Tune& t)
{
    const double seconds = TuneBeats(t) * 60.0 / t.bpm + TuneTailSeconds;
    return static_cast<long>(std::ceil(seconds * SectorsPerSecond));
}

double Envelope(const Timbre& tb, double t, double held)
{
    double level;
    if (t < tb.attack) {
        level = t / tb.attack;
    } else if (tb.pluck > 0) {
        level = std::exp(-(t - tb.attack) / tb.pluck);
    } else if (t < tb.attack + tb.decay) {
        level = 1.0 - (1.0 - tb.sustain) * (t - tb.attack) / tb.decay;
    } else {
        level = tb.sustain;
    }
    if (t > held)
        level *= std::max(0.0, 1.0 - (t - held) / tb.release);
    return level;
}

// Adds one note to the stereo buffer (interleaved L/R floats) from frame `start` on.
void RenderNote(std::vector<float>& mix, const Timbre& tb, double hz, long start, double seconds, double gain,
    double pan)
{
    const double held = seconds * 0.92; // a short gap keeps repeated notes apart
    const long frames = static_cast<long>((held + tb.release) * SampleRate);
    const long total = static_cast<long>(mix.size() / 2);
    const double left = gain * std::sqrt((1.0 - pan) / 2.0);
    const double right = gain * std::sqrt((1.0 + pan) / 2.0);
    const double vibratoIndex = tb.vibrato * hz / 5.5;
    for (long i = 0; i < frames && start + i < total; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double phase =
            2.0 * std::numbers::pi * hz * t + vibratoIndex * std::sin(2.0 * std::numbers::pi * 5.5 * t);
        double s = 0;
        for (std::size_t h = 0; h < tb.harmonics.size(); ++h) {
            const double partial = static_cast<double>(h + 1);
            if (hz * partial >= 20000.0)
                break;
            s += tb.harmonics[h] * std::sin(partial * phase);
        }
        s *= Envelope(tb, t, held);
        mix[2 * (start + i)] += static_cast<float>(s * left);
        mix[2 * (start + i) + 1] += static_cast<float>(s * right);
    }
}

// A crossed echo gives the dry mix some width.
void AddEcho(std::vector<float>& mix)
{
    const long delay = SampleRate * 150 / 1000;
    const long frames = static_cast<long>(mix.size() / 2);
    for (long i = frames - 1; i >= delay; --i) {
        const float l = mix[2 * (i - delay)];
        const float r = mix[2 * (i - delay) + 1];
        mix[2 * i] += 0.3f * r;
        mix[2 * i + 1] += 0.3f * l;
    }
}

void FadeOut(std::vector<float>& mix, long frames)
{
    const long total = static_cast<long>(mix.size() / 2);
    frames = std::min(frames, total);
    for (long i = 0; i < frames; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(frames);
        mix[2 * (total - 1 - i)] *= g;
        mix[2 * (total - 1 - i) + 1] *= g;
    }
}

std::vector<int16_t> ToPcm(const std::vector<float>& mix, double peakFraction)
{
    float peak = 0;
    for (float s : mix)
        peak = std::max(peak, std::fabs(s));
    const double scale = peak > 0 ? peakFraction * 32767.0 / peak : 0.0;
    std::vector<int16_t> pcm(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::lround(mix[i] * scale));
    return pcm;
}

// Renders the tune over exactly `sectors`: the tune repeats until the track is full, and a track of any other than the
// tune's own length fades out instead of stopping in the middle of a note.
std::vector<int16_t> RenderTune(const Tune& tune, long sectors)
{
    const long frames = sectors * FramesPerSector;
    std::vector<float> mix(static_cast<std::size_t>(frames) * 2, 0.0f);
    const double secondsPerBeat = 60.0 / tune.bpm;
    const double loopBeats = TuneBeats(tune);
    // A repeat needs room for more than the tail, or a track of the tune's own length would
    // start the tune again in its closing silence.
    const double lastLoopStart = static_cast<double>(frames) - 2 * TuneTailSeconds * SampleRate;
    double loopStart = 0;
    do {
        for (const Voice& v : tune.voices) {
            double beat = loopStart + v.startBeat;
            for (int r = 0; r < v.repeats; ++r) {
                for (const Note& n : v.notes) {
                    const long start = std::lround(beat * secondsPerBeat * SampleRate);
                    if (start >= frames)
                        break;
                    if (n.midi != R)
                        RenderNote(mix, tune.timbre, NoteHz(n.midi), start, n.beats * secondsPerBeat, v.gain, v.pan);
                    beat += n.beats;
                }
            }
        }
        loopStart += loopBeats;
    } while (loopStart * secondsPerBeat * SampleRate < lastLoopStart);
    AddEcho(mix);
    if (sectors != NaturalTuneSectors(tune))
        FadeOut(mix, std::min(frames / 4, static_cast<long>(SampleRate) * 3 / 2));
    return ToPcm(mix, TunePeak);
}

// A pure sine with its phase running on across sectors from firstFrame; both channels equal.
std::vector<int16_t> RenderTone(double hz, long sectors, long firstFrame = 0)
{
    const long frames = sectors * FramesPerSector;
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstFrame + i) / SampleRate;
        const double s = ToneAmplitude * std::sin(2.0 * std::numbers::pi * hz * t);
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -32768.0, 32767.0)));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
    }
    return pcm;
}

// ---------------------------------------------------------------------------------------------
// MODE1 data sectors (ECMA-130): sync, BCD address header, user data, EDC, zero gap, P/Q ECC.

struct EccTables {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> backward{};
    std::array<uint32_t, 256> edc{};
    EccTables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            forward[i] = static_cast<uint8_t>(j);
            backward[i ^ j] = static_cast<uint8_t>(i);
            uint32_t e = i;
            for (int k = 0; k < 8; ++k)
                e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
        }
    }
};

const EccTables& Tables()
{
    static const EccTables tables;
    return tables;
}

uint32_t ComputeEdc(std::span<const uint8_t> bytes)
{
    uint32_t edc = 0;
    for (uint8_t b : bytes)
        edc = (edc >> 8) ^ Tables().edc[(edc ^ b) & 0xFF];
    return edc;
}

void ComputeEccBlock(const uint8_t* src, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
    uint32_t minorInc, uint8_t* dest)
{
    const EccTables& t = Tables();
    const uint32_t size = majorCount * minorCount;
    for (uint32_t major = 0; major < majorCount; ++major) {
        uint32_t index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (uint32_t minor = 0; minor < minorCount; ++minor) {
            const uint8_t v = src[index];
            index += minorInc;
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = t.forward[a];
        }
        a = t.backward[t.forward[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = a ^ b;
    }
}

uint8_t ToBcd(long v)
{
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

std::array<uint8_t, SectorBytes> Mode1Sector(long lsn, int track)
{
    std::array<uint8_t, SectorBytes> s{};
    s[0] = 0x00;
    std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
    s[11] = 0x00;
    const long address = lsn + LeadInSectors;
    s[12] = ToBcd(address / (60 * SectorsPerSecond));
    s[13] = ToBcd(address / SectorsPerSecond % 60);
    s[14] = ToBcd(address % SectorsPerSecond);
    s[15] = 0x01;
    const std::string line = "QUENDA DATA TRACK " + Padded(track, 2) + " SECTOR " + Padded(lsn, 6) + "\n";
    for (std::size_t i = 0; i < 2048; ++i)
        s[16 + i] = static_cast<uint8_t>(line[i % line.size()]);
    const uint32_t edc = ComputeEdc(std::span<const uint8_t>(s.data(), 0x810));
    for (int i = 0; i < 4; ++i)
        s[0x810 + i] = static_cast<uint8_t>(edc >> (8 * i));
    ComputeEccBlock(s.data() + 0xC, 86, 24, 2, 86, s.data() + 0x81C);
    ComputeEccBlock(s.data() + 0xC, 52, 43, 86, 88, s.data() + 0x8C8);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Disc layout and options

struct TrackPlan {
    bool data = false;
    long sectors = 0;
    long startLsn = 0; // on the disc
    long fileSector = 0; // in the single data file
    int session = 1;
    std::string title;
};

// From the audio session's last sector to the data session's first track.
constexpr long SessionGapSectors = 11400;

struct Options {
    std::filesystem::path cue;
    std::optional<int> tracks;
    std::vector<double> seconds;
    std::vector<long> frames;
    bool tone = false;
    double sineHz = 0; // one sine over the whole disc; 0: none
    int dataTrack = 0;
    bool toc = false;
    bool perTrack = false;
    bool wave = false;
    bool enhanced = false;
    std::string fileName; // the single data file's name; empty: OUT.bin
    std::string title = "Quenda Demo";
    std::string artist = "The Quenda Ensemble";
};

// The whole item as strtod or strtol (base 10) reads it; none when it is not wholly a number
// or lies out of range.
template <typename T>
std::optional<T> ParseNumber(const std::string& item)
{
    char* end = nullptr;
    errno = 0;
    T value{};
    if constexpr (std::is_same_v<T, double>)
        value = std::strtod(item.c_str(), &end);
    else
        value = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || errno == ERANGE || end != item.c_str() + item.size()
        || !std::isfinite(static_cast<double>(value)))
        return std::nullopt;
    return value;
}

template <typename T>
Error ParseList(std::string_view option, const std::string& text, std::vector<T>& values)
{
    values.clear();
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::optional<T> value = ParseNumber<T>(item);
        if (!value)
            return std::string(option) + ": not a number: '" + item + "'";
        values.push_back(*value);
        pos = comma + 1;
    }
    return {};
}

Error ParseInt(std::string_view option, const std::string& text, int& value)
{
    std::vector<long> values;
    if (Error error = ParseList(option, text, values))
        return error;
    if (values.size() != 1 || values[0] < INT32_MIN || values[0] > INT32_MAX)
        return std::string(option) + ": expects one whole number";
    value = static_cast<int>(values[0]);
    return {};
}

// Cue sheets and TOC files have no escape for '"', and libcdio reads their text as Latin-1.
Error CheckedText(std::string_view option, const std::string& text, std::string& value)
{
    if (text.empty() || text.size() > MaxTextLength)
        return std::string(option) + ": must be 1 to 80 characters";
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E || c == '"')
            return std::string(option) + ": only printable ASCII without '\"' is allowed";
    value = text;
    return {};
}

Error ParseFrequency(std::string_view option, const std::string& text, double& hz)
{
    std::vector<double> values;
    if (Error error = ParseList(option, text, values))
        return error;
    if (values.size() != 1)
        return std::string(option) + ": needs one frequency";
    hz = values[0];
    return {};
}

// Sets the switch that `name` names; false when it names none.
bool SetSwitch(const std::string& name, Options& o)
{
    if (name == "--tone")
        o.tone = true;
    else if (name == "--toc")
        o.toc = true;
    else if (name == "--per-track")
        o.perTrack = true;
    else if (name == "--wave")
        o.wave = true;
    else if (name == "--enhanced")
        o.enhanced = true;
    else
        return false;
    return true;
}

constexpr std::array<std::string_view, 8> ValueOptions = {"--tracks", "--seconds", "--frames", "--sine", "--data",
    "--file", "--title", "--artist"};

bool TakesValue(const std::string& name)
{
    return std::find(ValueOptions.begin(), ValueOptions.end(), name) != ValueOptions.end();
}

// Sets the option that `name` names (one of ValueOptions) from its value `text`.
Error SetValue(const std::string& name, const std::string& text, Options& o)
{
    if (name == "--tracks")
        return ParseInt(name, text, o.tracks.emplace());
    if (name == "--seconds")
        return ParseList(name, text, o.seconds);
    if (name == "--frames")
        return ParseList(name, text, o.frames);
    if (name == "--data")
        return ParseInt(name, text, o.dataTrack);
    if (name == "--file")
        return CheckedText(name, text, o.fileName);
    if (name == "--title")
        return CheckedText(name, text, o.title);
    if (name == "--artist")
        return CheckedText(name, text, o.artist);
    if (name == "--sine")
        return ParseFrequency(name, text, o.sineHz);
    return "unknown option " + name;
}

Error ParseOptions(const std::vector<std::string>& args, Options& o)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (SetSwitch(a, o))
            continue;
        if (TakesValue(a)) {
            if (i + 1 >= args.size())
                return a + ": needs a value";
            if (Error error = SetValue(a, args[++i], o))
                return error;
        } else if (a.starts_with("--")) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1)
        return "expects exactly one output path OUT.cue";
    o.cue = positional[0];
    return {};
}

// libcdio finds the audio as <basename>.bin only when the name ends in exactly "cue" or "CUE".
Error BinPathFor(const std::filesystem::path& cue, std::filesystem::path& bin)
{
    const std::string name = cue.filename().string();
    const bool lower = name.ends_with(".cue");
    if ((!lower && !name.ends_with(".CUE")) || name.size() < 5)
        return "output name must end in .cue or .CUE: " + name;
    if (name.find('"') != std::string::npos)
        return "output name must not contain '\"': " + name;
    bin = cue;
    bin.replace_extension(lower ? ".bin" : ".BIN");
    return {};
}

// The tracks' lengths in sectors, one for each of `count` tracks; none when the options give
// no lengths.
Error TrackLengths(const Options& o, int count, std::vector<long>& sectors)
{
    if (!o.seconds.empty() && !o.frames.empty())
        return "--seconds and --frames exclude each other";
    if (!o.frames.empty()) {
        for (long f : o.frames) {
            if (f < 1)
                return "--frames: each track needs at least 1 frame";
            sectors.push_back(f);
        }
    } else if (!o.seconds.empty()) {
        for (double s : o.seconds) {
            const long n = std::lround(s * SectorsPerSecond);
            if (s < 4.0 || n < MinTrackSectors)
                return "--seconds: a CD track lasts at least 4 seconds (use --frames for less)";
            if (n > MaxDiscSectors)
                return "--seconds: track too long";
            sectors.push_back(n);
        }
    } else {
        return {};
    }
    if (sectors.size() == 1)
        sectors.assign(static_cast<std::size_t>(count), sectors[0]);
    if (sectors.size() != static_cast<std::size_t>(count))
        return "track lengths given for " + std::to_string(sectors.size()) + " tracks, but the disc has "
            + std::to_string(count);
    return {};
}

int TrackCount(const Options& o)
{
    if (o.tracks)
        return *o.tracks;
    const std::size_t listed = std::max(o.seconds.size(), o.frames.size());
    if (listed > 1)
        return static_cast<int>(listed);
    return static_cast<int>(Tunes().size());
}

// The options that cannot go together on a disc of `count` tracks.
Error CheckCombination(const Options& o, int count)
{
    if (count < 1 || count > MaxTracks)
        return "--tracks: must be 1 to 99";
    if (o.dataTrack != 0 && (o.dataTrack < 1 || o.dataTrack > count))
        return "--data: must name one of the disc's tracks";
    // 440 Hz x 51 is above the Nyquist frequency of 22050 Hz and would alias to a wrong tone.
    if (o.tone && count > 50)
        return "--tone: at most 50 tracks fit below 22050 Hz";
    if (o.sineHz != 0 && (o.tone || !(o.sineHz > 0 && o.sineHz < SampleRate / 2.0)))
        return "--sine: a frequency below 22050 Hz, without --tone";
    if (o.enhanced && (count < 2 || o.dataTrack != count))
        return "--enhanced: needs --data naming the last of at least 2 tracks";
    if (o.toc && (o.enhanced || o.perTrack || o.wave || !o.fileName.empty()))
        return "--toc: only for a single .bin without sessions";
    if (o.perTrack && !o.fileName.empty())
        return "--file and --per-track exclude each other";
    if (o.wave && !o.perTrack && o.dataTrack != 0)
        return "--wave: a data track needs --per-track (it cannot go into a WAVE file)";
    return {};
}

std::string ToneTitle(int track)
{
    return "Tone " + std::to_string(static_cast<int>(ToneBaseHz) * track) + " Hz";
}

Error PlanDisc(const Options& o, std::vector<TrackPlan>& plan)
{
    const int count = TrackCount(o);
    if (Error error = CheckCombination(o, count))
        return error;
    std::vector<long> lengths;
    if (Error error = TrackLengths(o, count, lengths))
        return error;
    plan.assign(static_cast<std::size_t>(count), {});
    long lsn = 0;
    long fileSector = 0;
    for (int k = 1; k <= count; ++k) {
        TrackPlan& t = plan[static_cast<std::size_t>(k - 1)];
        const Tune& tune = Tunes()[static_cast<std::size_t>(k - 1) % Tunes().size()];
        t.data = (k == o.dataTrack);
        t.sectors = !lengths.empty()              ? lengths[static_cast<std::size_t>(k - 1)]
            : (t.data || o.tone || o.sineHz != 0) ? 30L * SectorsPerSecond
                                                  : NaturalTuneSectors(tune);
        t.title = t.data ? "Data" : o.tone ? ToneTitle(k) : o.sineHz != 0 ? "Part " + std::to_string(k) : tune.title;
        if (o.enhanced && t.data) {
            t.session = 2;
            lsn += SessionGapSectors;
        }
        t.startLsn = lsn;
        t.fileSector = fileSector;
        lsn += t.sectors;
        fileSector += t.sectors;
        if (lsn > MaxDiscSectors)
            return "disc longer than 99:59:74";
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string Msf(long sectors)
{
    return Padded(sectors / (60 * SectorsPerSecond), 2) + ":" + Padded(sectors / SectorsPerSecond % 60, 2) + ":"
        + Padded(sectors % SectorsPerSecond, 2);
}

// files: one name for the whole disc, or one per track.
std::string CueSheet(const Options& o, const std::vector<TrackPlan>& plan, const std::vector<std::string>& files)
{
    std::string s = "PERFORMER \"" + o.artist + "\"\nTITLE \"" + o.title + "\"\n";
    if (o.enhanced)
        s += "REM SESSION 01\n";
    auto fileLine = [&](std::size_t i) {
        const bool wave = o.wave && !plan[i].data;
        return "FILE \"" + files[i] + "\" " + (wave ? "WAVE" : "BINARY") + "\n";
    };
    if (files.size() == 1)
        s += fileLine(0);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].session > 1 && (i == 0 || plan[i - 1].session != plan[i].session))
            s += "REM SESSION " + Padded(plan[i].session, 2) + "\n";
        if (files.size() > 1)
            s += fileLine(i);
        s += "  TRACK " + Padded(static_cast<long>(i + 1), 2) + (plan[i].data ? " MODE1/2352\n" : " AUDIO\n");
        s += "    TITLE \"" + plan[i].title + "\"\n";
        s += "    INDEX 01 " + Msf(files.size() > 1 ? 0 : plan[i].fileSector) + "\n";
    }
    return s;
}

std::string TocFile(const Options& o, const std::vector<TrackPlan>& plan, const std::string& bin)
{
    const bool anyData = std::any_of(plan.begin(), plan.end(), [](const TrackPlan& t) { return t.data; });
    std::string s = anyData ? "CD_ROM\n\n" : "CD_DA\n\n";
    // libcdio 2.1 skips a LANGUAGE_MAP line whole but rejects the map's entries on lines of their own.
    s += "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n";
    s += "    TITLE \"" + o.title + "\"\n    PERFORMER \"" + o.artist + "\"\n  }\n}\n";
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const TrackPlan& t = plan[i];
        s += "\n// Track " + std::to_string(i + 1) + "\n";
        s += t.data ? "TRACK MODE1_RAW\n" : "TRACK AUDIO\n";
        s += "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"" + t.title + "\"\n  }\n}\n";
        // Data tracks too are placed with FILE: libcdio 2.1 misplaces a DATAFILE that has a length.
        s += "FILE \"" + bin + "\" " + Msf(t.startLsn) + " " + Msf(t.sectors) + "\n";
    }
    return s;
}

// One file written through the project's safe replacement: a failed run never leaves a
// truncated image that looks complete. Like a stream, it keeps the first failure and skips the
// writes after it; Commit answers it. Images can always be made again, so they are not synced.
class AtomicFile {
public:
    explicit AtomicFile(const std::filesystem::path& target)
        : target_(target.string()), writer_(target_, {}, platform::os::Sync::No)
    {
        Check(writer_.Create(), "cannot create");
    }

    void Write(const void* data, std::size_t bytes)
    {
        if (!failure_)
            Check(writer_.Write(data, bytes), "cannot write");
    }

    // Replaces the target with what was written; the first failure of the file, if any.
    [[nodiscard]] Error Commit()
    {
        if (!failure_)
            Check(writer_.Commit(), "cannot write");
        return failure_;
    }

private:
    void Check(int error, const char* what)
    {
        if (error != 0)
            failure_ = std::string(what) + " " + target_ + ": " + std::strerror(error);
    }

    std::string target_;
    platform::os::SafeFileWriter writer_;
    Error failure_;
};

Error WriteText(const std::filesystem::path& path, const std::string& text)
{
    AtomicFile f(path);
    f.Write(text.data(), text.size());
    return f.Commit();
}

// Samples go out little-endian whatever the host order.
void WritePcm(AtomicFile& f, const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const auto u = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    f.Write(bytes.data(), bytes.size());
}

void WriteTrack(AtomicFile& f, const Options& o, const std::vector<TrackPlan>& plan, std::size_t i)
{
    const TrackPlan& t = plan[i];
    const int track = static_cast<int>(i + 1);
    if (t.data) {
        for (long n = 0; n < t.sectors; ++n) {
            const auto sector = Mode1Sector(t.startLsn + n, track);
            f.Write(sector.data(), sector.size());
        }
    } else if (o.sineHz != 0) {
        WritePcm(f, RenderTone(o.sineHz, t.sectors, t.startLsn * FramesPerSector));
    } else if (o.tone) {
        WritePcm(f, RenderTone(ToneBaseHz * track, t.sectors));
    } else {
        WritePcm(f, RenderTune(Tunes()[i % Tunes().size()], t.sectors));
    }
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The canonical 44-byte RIFF header of 16-bit stereo PCM at 44.1 kHz.
void WriteWaveHeader(AtomicFile& f, long sectors)
{
    const auto data = static_cast<uint32_t>(sectors * SectorBytes);
    std::vector<uint8_t> h;
    h.reserve(44);
    const auto tag = [&](std::string_view t) {
        for (const char c : t)
            h.push_back(static_cast<uint8_t>(c));
    };
    tag("RIFF");
    PutLe(h, 36 + data, 4);
    tag("WAVE");
    tag("fmt ");
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);
    PutLe(h, 2, 2);
    PutLe(h, SampleRate, 4);
    PutLe(h, SampleRate * 4, 4);
    PutLe(h, 4, 2);
    PutLe(h, 16, 2);
    tag("data");
    PutLe(h, data, 4);
    f.Write(h.data(), h.size());
}

Error WriteTrackFile(const std::filesystem::path& path, const Options& o, const std::vector<TrackPlan>& plan,
    std::size_t i)
{
    AtomicFile f(path);
    if (o.wave && !plan[i].data)
        WriteWaveHeader(f, plan[i].sectors);
    WriteTrack(f, o, plan, i);
    return f.Commit();
}

Error WriteBin(const std::filesystem::path& path, const Options& o, const std::vector<TrackPlan>& plan)
{
    AtomicFile f(path);
    long sectors = 0;
    for (const TrackPlan& t : plan)
        sectors += t.sectors;
    if (o.wave)
        WriteWaveHeader(f, sectors);
    for (std::size_t i = 0; i < plan.size(); ++i)
        WriteTrack(f, o, plan, i);
    return f.Commit();
}

// The data files' names, beside the sheet: "OUT NN.bin" per track, or one file.
std::vector<std::string> DataFileNames(const Options& o, const std::vector<TrackPlan>& plan,
    const std::filesystem::path& bin)
{
    if (!o.perTrack) {
        std::filesystem::path single = o.fileName.empty() ? bin.filename() : std::filesystem::path(o.fileName);
        if (o.wave && o.fileName.empty())
            single.replace_extension(".wav");
        return {single.string()};
    }
    std::vector<std::string> names;
    const std::string stem = o.cue.stem().string();
    for (std::size_t i = 0; i < plan.size(); ++i)
        names.push_back(stem + " " + Padded(static_cast<long>(i + 1), 2) + (o.wave && !plan[i].data ? ".wav" : ".bin"));
    return names;
}

Error WriteImage(const Options& o, const std::vector<TrackPlan>& plan, const std::filesystem::path& bin)
{
    const std::vector<std::string> files = DataFileNames(o, plan, bin);
    const std::filesystem::path folder = o.cue.parent_path();
    // The data files go first: the lead-out comes from their size, so a .cue must never
    // stand beside data files of another disc.
    if (files.size() == 1) {
        if (Error error = WriteBin(folder / files[0], o, plan))
            return error;
    } else {
        for (std::size_t i = 0; i < plan.size(); ++i)
            if (Error error = WriteTrackFile(folder / files[i], o, plan, i))
                return error;
    }
    if (Error error = WriteText(o.cue, CueSheet(o, plan, files)))
        return error;
    if (!o.toc)
        return {};
    std::filesystem::path toc = o.cue;
    toc.replace_extension(".toc");
    return WriteText(toc, TocFile(o, plan, bin.filename().string()));
}

constexpr int Written = 0;
constexpr int CannotWrite = 1;
constexpr int Refused = 2;

} // namespace

namespace quenda::makedisc {

const char* const Usage = "usage: quenda-makedisc [options] OUT.cue\n"
                          "Writes OUT.cue and OUT.bin (raw 2352-byte sectors, 16-bit LE stereo 44.1 kHz).\n"
                          "Without options: the demo disc, five tunes with CD-Text.\n"
                          "  --tracks N        number of tracks, 1..99\n"
                          "  --seconds S|a,b,c track lengths in seconds (fractional allowed, at least 4)\n"
                          "  --frames F|a,b,c  track lengths in CD frames (1/75 s), any length from 1 frame\n"
                          "  --tone            track k is a sine of 440 Hz x k at half full scale (k <= 50)\n"
                          "  --sine HZ         one sine of HZ at half full scale running on across the tracks,\n"
                          "                    as a gapless recording cut into tracks\n"
                          "  --data K          track K is a MODE1/2352 data track\n"
                          "  --toc             also write OUT.toc (cdrdao) naming the .bin by its file name\n"
                          "  --per-track       one data file per track, \"OUT NN.bin\" (or .wav)\n"
                          "  --wave            audio tracks in WAVE files (16-bit stereo 44.1 kHz) instead of raw\n"
                          "  --file NAME       name of the single data file, in place of OUT.bin\n"
                          "  --enhanced        an Enhanced CD: the last track is data, in session 2\n"
                          "  --title TEXT      disc title (printable ASCII without '\"', at most 80 characters)\n"
                          "  --artist TEXT     disc performer (same rules)\n";

int WriteDisc(const std::vector<std::string>& arguments, std::string& error)
{
    Options options;
    std::filesystem::path bin;
    std::vector<TrackPlan> plan;
    Error refusal = ParseOptions(arguments, options);
    if (!refusal)
        refusal = BinPathFor(options.cue, bin);
    if (!refusal)
        refusal = PlanDisc(options, plan);
    if (refusal) {
        error = *refusal;
        return Refused;
    }
    const Error failure = WriteImage(options, plan, bin);
    error = failure.value_or("");
    return failure ? CannotWrite : Written;
}

} // namespace quenda::makedisc
