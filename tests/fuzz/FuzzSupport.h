#pragma once
// Shared pieces of the fuzz harnesses: a broken invariant aborts with a message, so that
// libFuzzer keeps the input as a crash; files go to a private folder of the run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace quenda_fuzz {

inline void Require(bool holds, const char* invariant, const QString& detail = {})
{
    if (holds)
        return;
    std::fprintf(stderr, "broken invariant: %s\n%s\n", invariant, qPrintable(detail));
    std::abort();
}

// A folder for the run's files, removed at exit; under TMPDIR (scripts/fuzz.sh points it at
// a memory file system, where the profile writer's syncs cost nothing).
inline const QTemporaryDir& WorkFolder()
{
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-fuzz-XXXXXX"));
    Require(folder.isValid(), "a work folder can be made", folder.errorString());
    return folder;
}

// Replaces the file with the bytes, as any program could have written them.
inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    Require(file != nullptr, "a work file can be written", path);
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file)
        == static_cast<std::size_t>(bytes.size());
    Require(std::fclose(file) == 0 && written, "a work file can be written", path);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    Require(file.open(QIODevice::ReadOnly), "a work file can be read", path);
    return file.readAll();
}

} // namespace quenda_fuzz
