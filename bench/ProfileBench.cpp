// Costs of the private-profile module on catalogues of a few sizes: a track-name
// read at the end of the file (the text line's read) and a rewrite of one value
// (an order mode stored at exit), on UTF-8, Windows-1252 and UTF-16 files; and
// the floors they are judged against, on the same file in the same encoding:
// reading its bytes with the fewest system calls into a buffer kept from call to
// call and finding the section header, and writing its bytes to a new file,
// syncing and renaming it. Each case runs right after its floor; for several
// interleaved runs:
//
//   bench_profile --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "platform/PrivateProfile.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

enum Encoding { kUtf8, kWindows1252, kUtf16 };

QByteArray Catalogue(int discs, Encoding encoding)
{
    QString text;
    for (int disc = 0; disc < discs; ++disc) {
        text +=
            QStringLiteral("[%1]\r\nartist=Ren\u00e9 Aubry\r\ntitle=Plaisirs d'amour\r\n").arg(0x1000 + disc, 0, 16);
        for (int track = 0; track < 12; ++track)
            text += QStringLiteral("%1=Caf\u00e9 des d\u00e9lices %1\r\n").arg(track);
        text += QStringLiteral("Random Mode=1\r\n");
    }
    switch (encoding) {
    case kUtf8:
        return text.toUtf8();
    case kWindows1252:
        return text.toLatin1();
    case kUtf16:
        return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    return {};
}

class CatalogueFile {
public:
    CatalogueFile(int discs, Encoding encoding) : lastSection_(QString::number(0x1000 + discs - 1, 16))
    {
        QFile file(dir_.filePath("CDPlayer.ini"));
        ok_ = file.open(QIODevice::WriteOnly) && file.write(Catalogue(discs, encoding)) > 0;
    }
    bool Ok() const { return ok_; }
    QString Path() const { return dir_.filePath("CDPlayer.ini"); }
    QString LastSection() const { return lastSection_; }

private:
    QTemporaryDir dir_;
    QString lastSection_;
    bool ok_ = false;
};

void BM_ReadLastTrackName(benchmark::State& state)
{
    const CatalogueFile catalogue(static_cast<int>(state.range(0)), static_cast<Encoding>(state.range(1)));
    if (!catalogue.Ok()) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    const TIniFile ini(catalogue.Path());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ini.ReadString(catalogue.LastSection(), QStringLiteral("11"), QStringLiteral("No Name")));
}

void BM_RewriteOrderMode(benchmark::State& state)
{
    const CatalogueFile catalogue(static_cast<int>(state.range(0)), static_cast<Encoding>(state.range(1)));
    if (!catalogue.Ok()) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    TIniFile ini(catalogue.Path());
    int mode = 1;
    for (auto _ : state) {
        mode = 3 - mode;
        ini.WriteInteger(catalogue.LastSection(), QStringLiteral("Random Mode"), mode);
    }
}

// The header as the file's encoding spells it.
QByteArray Header(const QString& section, Encoding encoding)
{
    const QString header = QLatin1Char('[') + section + QLatin1Char(']');
    if (encoding == kUtf16)
        return QByteArray(reinterpret_cast<const char*>(header.utf16()), header.size() * 2);
    return header.toLatin1();
}

void BM_FloorReadAndFindSection(benchmark::State& state)
{
    const auto encoding = static_cast<Encoding>(state.range(1));
    const CatalogueFile catalogue(static_cast<int>(state.range(0)), encoding);
    if (!catalogue.Ok()) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    const QByteArray header = Header(catalogue.LastSection(), encoding);
    const QByteArray path = QFile::encodeName(catalogue.Path());
    // One byte more than the file, as a reader must ask for to see its end.
    QByteArray buffer(QFileInfo(catalogue.Path()).size() + 1, Qt::Uninitialized);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? ::read(fd, buffer.data(), static_cast<size_t>(buffer.size())) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n < 0) {
            state.SkipWithError("cannot read the floor's file");
            return;
        }
        benchmark::DoNotOptimize(QByteArrayView(buffer.constData(), n).indexOf(header));
    }
}

void BM_FloorWriteAndSync(benchmark::State& state)
{
    const auto encoding = static_cast<Encoding>(state.range(1));
    const CatalogueFile catalogue(static_cast<int>(state.range(0)), encoding);
    if (!catalogue.Ok()) {
        state.SkipWithError("cannot write the catalogue");
        return;
    }
    const QByteArray bytes = Catalogue(static_cast<int>(state.range(0)), encoding);
    const QByteArray path = QFile::encodeName(catalogue.Path());
    const QByteArray temporary = path + ".floor";
    for (auto _ : state) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0
            && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
            state.SkipWithError("cannot write the floor's file");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const int discs : {10, 1000, 10000}) {
        for (const int encoding : {kUtf8, kWindows1252, kUtf16}) {
            for (const auto& [name, bench] : {std::pair{"FloorReadAndFindSection", &BM_FloorReadAndFindSection},
                     std::pair{"ReadLastTrackName", &BM_ReadLastTrackName},
                     std::pair{"FloorWriteAndSync", &BM_FloorWriteAndSync},
                     std::pair{"RewriteOrderMode", &BM_RewriteOrderMode}})
                benchmark::RegisterBenchmark(name, bench)->Args({discs, encoding})->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
