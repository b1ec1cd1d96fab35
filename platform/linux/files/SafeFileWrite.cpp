/*
 * Replaces a file through a temporary one in the same folder that is renamed over it. ReplaceFile
 * takes one SafeFileWriter through Create, Write and Commit, which share the descriptor fd_ and
 * the temporary's name temp_; until the rename, a failure ends with both given up in Discard. The
 * hook is asked before each step, and a refusal becomes EIO. RemoveStaleTemporaries finds
 * leftovers by the name pattern that Create hands out, so the building and the matching of names
 * must change together.
 */
#include "platform/linux/files/SafeFileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <utility>

namespace platform::os {

namespace {

// The largest 32-bit tag, 4294967295, takes seven digits, as 36^6 is only 2176782336.
constexpr std::size_t kMaxTagLength = 7;
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string FolderOf(const std::string& path)
{
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Base36(std::uint32_t value)
{
    std::string digits;
    // The test comes last so that 0 still gives "0". 71 gives 'z' (35) first, then '1' in front of
    // it: "1z".
    do {
        const auto digit = static_cast<char>(value % 36);
        digits.insert(digits.begin(),
            digit < 10 ? static_cast<char>('0' + digit) : static_cast<char>('a' + digit - 10));
        value /= 36;
    } while (value != 0);
    return digits;
}

std::string TemporaryName(const std::string& target, std::uint32_t tag)
{
    return target + '.' + Base36(tag) + std::string(kTemporarySuffix);
}

bool IsTemporaryNameOf(std::string_view name, std::string_view baseName)
{
    if (!name.starts_with(baseName) || !name.ends_with(kTemporarySuffix))
        return false;
    // The base name and the suffix may overlap, as when the target is itself called "a.tmp". The
    // length then wraps round, but the rest is empty or starts inside ".tmp", so the next test
    // rejects it.
    const std::string_view rest = name.substr(baseName.size(), name.size() - baseName.size() - kTemporarySuffix.size());
    // The dot and one to seven digits: for "cd.ini", the name "cd.ini.1z.tmp" leaves ".1z".
    if (rest.size() < 2 || rest.size() > kMaxTagLength + 1 || rest.front() != '.')
        return false;
    for (const char c : rest.substr(1)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

int SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The rename is an entry in the folder, so syncing the file alone does not make it last. An
    // error of fsync wins over one of close.
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = ::close(fd) == 0 ? 0 : errno;
    return synced != 0 ? synced : closed;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of no bytes sets no errno; without this the caller could pass on a stale value,
        // even 0 for success.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

SafeFileWriter::SafeFileWriter(std::string target, WriteStepHook hook, Sync sync)
    : target_(std::move(target)), hook_(std::move(hook)), sync_(sync)
{
}

SafeFileWriter::~SafeFileWriter()
{
    Discard();
}

bool SafeFileWriter::Allowed(TSafeWriteStep step) const
{
    return !hook_ || hook_(step);
}

void SafeFileWriter::Discard()
{
    // Both fields are reset, so a second call, such as the destructor's after a failed step, does
    // nothing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

int SafeFileWriter::Create(std::optional<mode_t> mode)
{
    if (!Allowed(TSafeWriteStep::CreateTemp))
        return EIO;
    std::random_device entropy;
    std::mt19937 tags(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(target_, static_cast<std::uint32_t>(tags()));
        // O_EXCL refuses a name that exists, even as a symbolic link, and the loop then draws
        // another tag. temp_ is set only after success, so Discard cannot unlink a file this
        // writer did not create.
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            temp_ = name;
            break;
        }
        if (errno != EEXIST)
            return errno;
    }
    if (fd_ < 0)
        return EEXIST;
    // fchmod ignores the umask, which would cut bits from a mode given to open.
    if (mode && ::fchmod(fd_, *mode) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    return 0;
}

int SafeFileWriter::Write(const void* data, std::size_t size)
{
    if (fd_ < 0)
        return EBADF;
    int error = 0;
    if (!Allowed(TSafeWriteStep::WriteTemp))
        error = EIO;
    else if (!WriteAll(fd_, data, size))
        error = errno;
    if (error != 0)
        Discard();
    return error;
}

int SafeFileWriter::Commit()
{
    if (fd_ < 0)
        return EBADF;
    const auto fail = [this](int error) {
        Discard();
        return error;
    };
    if (!Allowed(TSafeWriteStep::SyncTemp))
        return fail(EIO);
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    if (sync_ == Sync::Yes && ::fsync(fd_) != 0)
        return fail(errno);
    const int closed = ::close(fd_);
    // Cleared before the result is looked at, so that Discard does not close the same number
    // again.
    fd_ = -1;
    if (closed != 0)
        return fail(errno);
    if (!Allowed(TSafeWriteStep::Rename))
        return fail(EIO);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail(errno);
    // The name now belongs to the target. An error from here on means only that the folder was not
    // synced: the new contents are in place and are not taken back.
    temp_.clear();
    if (!Allowed(TSafeWriteStep::SyncDirectory))
        return EIO;
    return sync_ == Sync::Yes ? SyncFolder(FolderOf(target_)) : 0;
}

int ReplaceFile(const std::string& target, std::string_view contents, std::optional<mode_t> mode,
    const WriteStepHook& hook)
{
    SafeFileWriter writer(target, hook);
    if (const int error = writer.Create(mode))
        return error;
    if (const int error = writer.Write(contents.data(), contents.size()))
        return error;
    return writer.Commit();
}

void RemoveStaleTemporaries(const std::string& target)
{
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (!folder)
        return;
    const std::string baseName = BaseNameOf(target);
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsTemporaryNameOf(entry->d_name, baseName))
            continue;
        struct stat st {};
        // A link or folder that happens to match the pattern is left alone.
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace platform::os
