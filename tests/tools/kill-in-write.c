/* kill-in-write: an LD_PRELOAD library that ends its process with SIGKILL inside a file
 * replacement, for scripts/kill-in-writes.py. Each call of a replacement of a file in the folder
 * $QUENDA_KILL_FOLDER named in $QUENDA_KILL_FILES (names separated by "/") is one step: the
 * temporary file's open, each write to it (cut in half when the kill lands there), its fsync,
 * its close, the rename, and the folder's open, fsync and close after it. The
 * process is killed at step $QUENDA_KILL_STEP (0: never); every step passed is logged to
 * $QUENDA_KILL_LOG as "<step> <call> <path>", so the script knows where the kill landed.
 * A test tool: it never ships. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char watched[256][4096]; /* the path of each watched descriptor */
static long step;

static const char* folder(void)
{
    const char* f = getenv("QUENDA_KILL_FOLDER");
    return f && *f ? f : NULL;
}

static int in_folder(const char* path)
{
    const char* f = folder();
    size_t n = f ? strlen(f) : 0;
    return f && path && strncmp(path, f, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static int is_temporary(const char* path)
{
    size_t n = strlen(path);
    return n > 4 && strcmp(path + n - 4, ".tmp") == 0;
}

/* Whether the file, or the temporary file of one, is among those watched. */
static int is_watched_file(const char* path)
{
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char* files = getenv("QUENDA_KILL_FILES");
    for (const char* name = files; name && *name;) {
        const char* end = strchr(name, '/');
        size_t n = end ? (size_t)(end - name) : strlen(name);
        if (strncmp(base, name, n) == 0 && (base[n] == '\0' || base[n] == '.'))
            return 1;
        name = end ? end + 1 : name + n;
    }
    return 0;
}

/* The folder is synced after the rename of a watched file. */
static int after_watched_rename;

/* One step: logged, and the kill when it is the chosen one. */
static int at_step(const char* call, const char* path)
{
    ++step;
    const char* log = getenv("QUENDA_KILL_LOG");
    if (log) {
        int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[4200];
            int len = snprintf(line, sizeof line, "%ld %s %s\n", step, call, path);
            ((ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write"))(fd, line, (size_t)len);
            close(fd);
        }
    }
    const char* chosen = getenv("QUENDA_KILL_STEP");
    return chosen && atol(chosen) == step;
}

static void die(void)
{
    kill(getpid(), SIGKILL);
}

static void watch(int fd, const char* path)
{
    if (fd >= 0 && fd < 256)
        snprintf(watched[fd], sizeof watched[fd], "%s", path);
}

static const char* watched_path(int fd)
{
    return fd >= 0 && fd < 256 && watched[fd][0] ? watched[fd] : NULL;
}

static int opened(int fd, const char* path, int flags)
{
    int temporary = flags & O_CREAT && is_temporary(path) && is_watched_file(path);
    int folder_sync = (flags & O_DIRECTORY) && after_watched_rename;
    if (fd >= 0 && in_folder(path) && (temporary || folder_sync)) {
        after_watched_rename = 0;
        watch(fd, path);
        if (at_step(flags & O_DIRECTORY ? "open-folder" : "create", path))
            die();
    }
    return fd;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
    va_end(args);
    int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(path, flags, mode);
    return opened(fd, path, flags);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
    va_end(args);
    int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64"))(path, flags, mode);
    return opened(fd, path, flags);
}

ssize_t write(int fd, const void* data, size_t size)
{
    ssize_t (*real)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* path = watched_path(fd);
    if (path && at_step("write", path)) {
        real(fd, data, size / 2);
        die();
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    const char* path = watched_path(fd);
    if (path && at_step("fsync", path))
        die();
    return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int close(int fd)
{
    const char* path = watched_path(fd);
    if (path) {
        int kill_here = at_step("close", path);
        watched[fd][0] = '\0';
        if (kill_here)
            die();
    }
    return ((int (*)(int))dlsym(RTLD_NEXT, "close"))(fd);
}

int rename(const char* from, const char* to)
{
    int result = ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to);
    if (in_folder(to) && is_temporary(from) && is_watched_file(to)) {
        after_watched_rename = 1;
        if (at_step("rename", to))
            die();
    }
    return result;
}
