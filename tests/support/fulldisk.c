/* A disk that is full for chosen files, for tests that must see how a program meets a
 * full disk where no small file system can be mounted. Loaded into a program (and the
 * programs it starts) with LD_PRELOAD:
 *   KWB_FULL_DISK_FILES  ":"-separated patterns (fnmatch) of file names without their
 *                        folder: every write to an open file of such a name fails with
 *                        ENOSPC, as on a full disk, also when it is a file's first write.
 *   KWB_FULL_DISK_FREE   bytes that statvfs reports free (available) on every file system.
 * Everything else goes to the C library as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

static int is_full(int fd)
{
    const char *patterns = getenv("KWB_FULL_DISK_FILES");
    if (!patterns || !*patterns)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const char *name = strrchr(path, '/');
    name = name ? name + 1 : path;
    char list[4096];
    snprintf(list, sizeof list, "%s", patterns);
    char *rest = list;
    for (char *pattern = strtok_r(list, ":", &rest); pattern; pattern = strtok_r(NULL, ":", &rest)) {
        if (fnmatch(pattern, name, 0) == 0)
            return 1;
    }
    return 0;
}

static void *next(const char *symbol)
{
    return dlsym(RTLD_NEXT, symbol);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t (*)(int, const void *, size_t))next("write");
    if (count > 0 && is_full(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, count);
}

ssize_t writev(int fd, const struct iovec *iov, int iovcnt)
{
    static ssize_t (*real)(int, const struct iovec *, int);
    if (!real)
        real = (ssize_t (*)(int, const struct iovec *, int))next("writev");
    if (iovcnt > 0 && is_full(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, iov, iovcnt);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (!real)
        real = (ssize_t (*)(int, const void *, size_t, off_t))next("pwrite64");
    if (count > 0 && is_full(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    return pwrite64(fd, buf, count, offset);
}

static void report_free(struct statvfs *st)
{
    const char *text = getenv("KWB_FULL_DISK_FREE");
    if (!text || !*text || st->f_frsize == 0)
        return;
    const unsigned long long blocks = strtoull(text, NULL, 10) / st->f_frsize;
    st->f_bavail = blocks;
    if (st->f_bfree > blocks)
        st->f_bfree = blocks;
}

int statvfs(const char *path, struct statvfs *st)
{
    static int (*real)(const char *, struct statvfs *);
    if (!real)
        real = (int (*)(const char *, struct statvfs *))next("statvfs");
    const int result = real(path, st);
    if (result == 0)
        report_free(st);
    return result;
}

int fstatvfs(int fd, struct statvfs *st)
{
    static int (*real)(int, struct statvfs *);
    if (!real)
        real = (int (*)(int, struct statvfs *))next("fstatvfs");
    const int result = real(fd, st);
    if (result == 0)
        report_free(st);
    return result;
}

/* On 64-bit machines the two structures are one, and so are the two names' functions. */
int statvfs64(const char *path, struct statvfs64 *st)
{
    return statvfs(path, (struct statvfs *)st);
}

int fstatvfs64(int fd, struct statvfs64 *st)
{
    return fstatvfs(fd, (struct statvfs *)st);
}
