#include "platform/linux/discs/ImageDisc.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/CueDisc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtEndian>

#include <cdio/cdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace platform::os {

namespace {

enum class ImageKind { CueSheet, CdrdaoToc, Nrg, Unknown };

constexpr qint64 kLargestNrgChunks = 16 << 20;
constexpr qint64 kLargestTocFile = 1 << 20;

QString ErrnoText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("no such file");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

qint64 SizeOf(int fd)
{
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : -1;
}

// Nero's footer names where its chunk list starts: "NER5" and a 64-bit offset in
// the last 12 bytes, or "NERO" and a 32-bit one in the last 8. libcdio trusts
// both the offset and the chunk sizes, so they are checked against the file
// first: every chunk must end before the footer, and the list with "END!".
bool NrgFooterFits(int fd)
{
    const qint64 size = SizeOf(fd);
    unsigned char tail[12] = {};
    if (size < 12 || !ReadAt(fd, size - 12, tail, sizeof tail))
        return false;
    qint64 chunks = -1;
    qint64 footer = 0;
    if (std::memcmp(tail, "NER5", 4) == 0) {
        chunks = static_cast<qint64>(qFromBigEndian<quint64>(tail + 4));
        footer = size - 12;
    } else if (std::memcmp(tail + 4, "NERO", 4) == 0) {
        chunks = qFromBigEndian<quint32>(tail + 8);
        footer = size - 8;
    }
    if (chunks < 0 || chunks >= footer || footer - chunks > kLargestNrgChunks)
        return false;
    QByteArray list(footer - chunks, '\0');
    if (!ReadAt(fd, chunks, list.data(), std::size_t(list.size())))
        return false;
    for (qint64 at = 0; at + 8 <= list.size();) {
        if (std::memcmp(list.constData() + at, "END!", 4) == 0)
            return true;
        const quint32 length = qFromBigEndian<quint32>(list.constData() + at + 4);
        at += 8 + qint64(length);
    }
    return false;
}

bool StartsLikeCdrdaoToc(int fd)
{
    char head[256] = {};
    const ssize_t n = pread(fd, head, sizeof head - 1, 0);
    if (n <= 0)
        return false;
    static const QRegularExpression kFirstKeyword(
        QStringLiteral(R"re(^(\s*//[^\n]*\n)*\s*(CD_DA|CD_ROM|CD_ROM_XA|CD_I)\b)re"));
    return kFirstKeyword.match(QString::fromLatin1(head, n)).hasMatch();
}

ImageKind KindOf(const QString& path, int fd)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("cue"))
        return ImageKind::CueSheet;
    if (suffix == QLatin1String("toc"))
        return ImageKind::CdrdaoToc;
    if (suffix == QLatin1String("nrg"))
        return ImageKind::Nrg;
    if (NrgFooterFits(fd))
        return ImageKind::Nrg;
    if (StartsLikeCdrdaoToc(fd))
        return ImageKind::CdrdaoToc;
    return ImageKind::Unknown;
}

// libcdio reads an image through libcdio's own drivers: TOC, audio, nothing else.
class CdioImageDisc final : public ImageDisc {
public:
    CdioImageDisc(CdioHandle cdio, Toc toc, std::vector<QString> files)
        : cdio_(std::move(cdio)), toc_(std::move(toc)), files_(std::move(files))
    {
    }

    const Toc& TableOfContents() const override { return toc_; }
    std::vector<QString> Files() const override { return files_; }

    bool ReadAudio(int lsn, int count, std::byte* out) override
    {
        // A read past the end of the audio file is cut short yet reports success:
        // clear the buffer first, so what was not read plays as silence.
        std::memset(out, 0, std::size_t(count) * kBytesPerSector);
        return cdio_read_audio_sectors(cdio_.get(), out, lsn, static_cast<std::uint32_t>(count)) == DRIVER_OP_SUCCESS;
    }

    CdText Text() const override { return CdTextOf(cdio_.get(), toc_); }

private:
    CdioHandle cdio_;
    Toc toc_;
    std::vector<QString> files_;
};

// A cdrdao TOC file and the data files it reads its sectors from. A relative
// name is found beside the TOC file, as a file manager's user expects; libcdio
// itself takes it from the current folder, which is tried after.
struct CdrdaoToc {
    QByteArray text;
    struct DataFile {
        qsizetype at = 0; // where the quoted name starts in the text
        qsizetype size = 0; // its length there
        QString path; // where the file is
    };
    std::vector<DataFile> files;
};

std::optional<CdrdaoToc> ReadCdrdaoToc(int fd, const QString& tocPath, QString* failure)
{
    const qint64 size = SizeOf(fd);
    if (size < 0 || size > kLargestTocFile) {
        *failure = QStringLiteral("not a disc image");
        return std::nullopt;
    }
    CdrdaoToc toc{QByteArray(size, '\0'), {}};
    if (!ReadAt(fd, 0, toc.text.data(), std::size_t(size))) {
        *failure = ErrnoText(errno);
        return std::nullopt;
    }
    static const QRegularExpression kFileLine(QStringLiteral(R"re(\b(?:FILE|AUDIOFILE|DATAFILE)\s+"([^"]*)")re"));
    const QDir beside = QFileInfo(tocPath).absoluteDir();
    // Latin-1 keeps one character for each byte, so positions are byte offsets.
    for (const QRegularExpressionMatch& m : kFileLine.globalMatch(QString::fromLatin1(toc.text))) {
        const QString name = QFile::decodeName(toc.text.mid(m.capturedStart(1), m.capturedLength(1)));
        const QString path =
            QDir::isAbsolutePath(name) || !QFileInfo::exists(beside.filePath(name)) ? name : beside.filePath(name);
        toc.files.push_back({m.capturedStart(1), m.capturedLength(1), path});
    }
    return toc;
}

// The TOC with every data file named by the path found for it, for libcdio to
// open; nullopt when no name changes. A path that a TOC string cannot hold keeps
// its name.
std::optional<QByteArray> WithFoundPaths(const CdrdaoToc& toc)
{
    QByteArray text = toc.text;
    bool changed = false;
    // From the end, so the earlier offsets still hold.
    for (auto file = toc.files.rbegin(); file != toc.files.rend(); ++file) {
        const QByteArray path = QFile::encodeName(file->path);
        if (path == toc.text.mid(file->at, file->size) || path.contains('"') || path.contains('\\'))
            continue;
        text.replace(file->at, file->size, path);
        changed = true;
    }
    return changed ? std::optional<QByteArray>(text) : std::nullopt;
}

ImageOpening OpenThroughCdio(const QString& path, int fd, driver_id_t driver)
{
    std::vector<QString> files{path};
    QByteArray opened = QFile::encodeName(path);
    // Removed once libcdio has read it: it opens the data files by their names then.
    QTemporaryFile rewritten(QDir::tempPath() + QStringLiteral("/quenda-XXXXXX.toc"));
    if (driver == DRIVER_CDRDAO) {
        QString failure;
        const std::optional<CdrdaoToc> toc = ReadCdrdaoToc(fd, path, &failure);
        if (!toc)
            return {nullptr, failure};
        for (const CdrdaoToc::DataFile& file : toc->files) {
            if (std::find(files.begin(), files.end(), file.path) != files.end())
                continue;
            if (!QFileInfo::exists(file.path))
                return {nullptr,
                    QStringLiteral("the data file \"%1\" named by the TOC file is missing").arg(file.path)};
            const int data = OpenRegularFile(file.path, &failure);
            if (data < 0)
                return {nullptr,
                    QStringLiteral("the data file \"%1\" named by the TOC file: %2").arg(file.path, failure)};
            close(data);
            files.push_back(file.path);
        }
        if (const std::optional<QByteArray> text = WithFoundPaths(*toc)) {
            if (!rewritten.open() || rewritten.write(*text) != text->size() || !rewritten.flush())
                return {nullptr,
                    QStringLiteral("cannot write a copy of the TOC file: %1").arg(rewritten.errorString())};
            opened = QFile::encodeName(rewritten.fileName());
        }
    }
    // libcdio opens the file by its name (its drivers go by the name's extension
    // too), just after the checks above found a regular file there.
    CdioHandle cdio(cdio_open(opened.constData(), driver));
    std::optional<Toc> toc = TocOf(cdio.get());
    if (!toc)
        return {nullptr, QStringLiteral("not a disc image")};
    return {std::make_unique<CdioImageDisc>(std::move(cdio), std::move(*toc), std::move(files)), QString()};
}

} // namespace

bool ReadAt(int fd, qint64 at, void* out, std::size_t bytes)
{
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = pread(fd, static_cast<char*>(out) + got, bytes - got, at + qint64(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

int OpenRegularFile(const QString& path, QString* failure)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failure = ErrnoText(errno);
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *failure = QStringLiteral("not a regular file");
        close(fd);
        return -1;
    }
    return fd;
}

QString BeyondMsfReach(qint64 leadOutLsn)
{
    constexpr qint64 kLastMsfAddress = (99 * 60 + 59) * kSectorsPerSecond + 74;
    const qint64 end = leadOutLsn + kLeadInSectors;
    if (end <= kLastMsfAddress)
        return {};
    const qint64 seconds = end / kSectorsPerSecond;
    return QStringLiteral("longer than a CD can be (it would end at %1:%2:%3, beyond 99:59:74)")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(end % kSectorsPerSecond, 2, 10, QLatin1Char('0'));
}

ImageOpening OpenImageDisc(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {nullptr, QStringLiteral("no such file")};
    QString failure;
    const int fd = OpenRegularFile(path, &failure);
    if (fd < 0)
        return {nullptr, failure};
    ImageOpening opening;
    switch (KindOf(path, fd)) {
    case ImageKind::CueSheet:
    case ImageKind::Unknown:
        opening.disc = OpenCueDisc(path, &opening.failure);
        break;
    case ImageKind::CdrdaoToc:
        opening = OpenThroughCdio(path, fd, DRIVER_CDRDAO);
        break;
    case ImageKind::Nrg:
        if (NrgFooterFits(fd))
            opening = OpenThroughCdio(path, fd, DRIVER_NRG);
        else
            opening.failure = QStringLiteral("not a disc image (no Nero footer within the file)");
        break;
    }
    close(fd);
    if (opening.disc) {
        opening.failure = BeyondMsfReach(opening.disc->TableOfContents().leadOutLsn);
        if (!opening.failure.isEmpty())
            opening.disc.reset();
    }
    return opening;
}

} // namespace platform::os
