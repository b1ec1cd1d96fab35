#pragma once
// The one way the programs replace a file: the private profiles and the settings, the desktop
// entries and copies of the installer, the saved autorun value, and the disc images of
// quenda-makedisc. The new bytes go to a temporary file beside the target, which is synced and
// renamed over it, and then the folder is synced: whatever happens, the target is the whole old
// file or the whole new one, and a program running from the old file goes on.
// Plain POSIX and the standard library, so the disc-image tool can use it without Qt.
// Threads: any; one writer object per thread.

#include "platform/SafeWriteStep.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace platform::os {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    // Closes now, with the result of close.
    int Close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Writes every byte, going on after a signal or a short write; false on an error
// (errno tells which) or when the file takes no more.
bool WriteAll(int fd, const void* data, std::size_t size);

// Called before each step; answering false makes the step fail as if the system had refused
// it (with EIO). For fault injection in tests.
using WriteStepHook = std::function<bool(TSafeWriteStep)>;

// Whether the new file and its folder reach the disk before Commit answers. Only files that
// can always be made again (generated disc images) skip it.
enum class Sync { Yes, No };

// One replacement of `target`. Create, Write as often as needed, then Commit. Each answers 0
// or the errno of what failed; after a failure the writer is spent. Destroyed before a
// successful Commit, the temporary file goes and the target stays as it was.
class SafeFileWriter {
public:
    explicit SafeFileWriter(std::string target, WriteStepHook hook = {}, Sync sync = Sync::Yes);
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // The temporary file, with these permission bits, or 0666 less the umask when none.
    int Create(std::optional<mode_t> mode = std::nullopt);
    int Write(const void* data, std::size_t size);
    int Commit();

private:
    bool Allowed(TSafeWriteStep step) const;
    void Discard();

    std::string target_;
    std::string temp_;
    WriteStepHook hook_;
    Sync sync_;
    int fd_ = -1;
};

// The whole replacement in one call: 0 or the errno of the step that failed.
int ReplaceFile(const std::string& target, std::string_view contents, std::optional<mode_t> mode = std::nullopt,
    const WriteStepHook& hook = {});

// Removes the temporary files of `target` that a killed writer left behind ("<file>.<tag>.tmp",
// the tag a random number in lower-case base 36). Call it where no other writer of the file can
// be at work (under the writers' lock); a failure leaves them for the next write.
void RemoveStaleTemporaries(const std::string& target);

} // namespace platform::os
