/* A preloaded library that makes writes to one named file fail, as a full
 * disk would: once WRITE_FAULT_AFTER_BYTES bytes (default 0) have gone to a
 * file whose name contains WRITE_FAULT_FILE, write, writev, pwrite and their
 * 64-bit forms fail with ENOSPC (or short-write up to the limit first). Other
 * files are untouched. Used by the whole-program tests of failed outputs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_DESCRIPTORS 4096

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
/* Bytes written so far per descriptor, and the inode they were counted for,
 * so that a descriptor number reused for another file starts again. */
static unsigned long long written[MAX_DESCRIPTORS];
static char counted_name[MAX_DESCRIPTORS][PATH_MAX];

static int is_target(int fd, char* name, size_t size) {
    const char* pattern = getenv("WRITE_FAULT_FILE");
    if (pattern == NULL || *pattern == '\0' || fd < 0 || fd >= MAX_DESCRIPTORS) {
        return 0;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, name, size - 1);
    if (length <= 0) {
        return 0;
    }
    name[length] = '\0';
    const char* base = strrchr(name, '/');
    return strstr(base ? base + 1 : name, pattern) != NULL;
}

/* How many of `count` bytes may still be written to fd: all when it is not the
 * named file, else what is left below the limit; -1 sets ENOSPC. */
static ssize_t allowance(int fd, size_t count) {
    char name[PATH_MAX];
    if (!is_target(fd, name, sizeof name)) {
        return (ssize_t)count;
    }
    const char* limit_text = getenv("WRITE_FAULT_AFTER_BYTES");
    const unsigned long long limit = limit_text ? strtoull(limit_text, NULL, 10) : 0;
    pthread_mutex_lock(&lock);
    if (strcmp(counted_name[fd], name) != 0) {
        strcpy(counted_name[fd], name);
        written[fd] = 0;
    }
    ssize_t allowed = -1;
    if (written[fd] < limit) {
        const unsigned long long left = limit - written[fd];
        allowed = (ssize_t)(count < left ? count : left);
        written[fd] += (unsigned long long)allowed;
    }
    pthread_mutex_unlock(&lock);
    if (allowed < 0 || (allowed == 0 && count > 0)) {
        errno = ENOSPC;
        return -1;
    }
    return allowed;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buffer, size_t count) {
    const ssize_t allowed = allowance(fd, count);
    return allowed < 0 ? -1 : NEXT(write)(fd, buffer, (size_t)allowed);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    const ssize_t allowed = allowance(fd, count);
    return allowed < 0 ? -1 : NEXT(pwrite)(fd, buffer, (size_t)allowed, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    const ssize_t allowed = allowance(fd, count);
    return allowed < 0 ? -1 : NEXT(pwrite64)(fd, buffer, (size_t)allowed, offset);
}

/* A vectored write is cut to its allowance by writing the leading part only. */
static ssize_t limited_vector(int fd, const struct iovec* vector, int count, off_t offset, int positioned) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += vector[i].iov_len;
    }
    ssize_t allowed = allowance(fd, total);
    if (allowed < 0) {
        return -1;
    }
    struct iovec cut[count > 0 ? count : 1];
    int used = 0;
    for (int i = 0; i < count && allowed > 0; ++i, ++used) {
        cut[i] = vector[i];
        if ((size_t)allowed < cut[i].iov_len) {
            cut[i].iov_len = (size_t)allowed;
        }
        allowed -= (ssize_t)cut[i].iov_len;
    }
    return positioned ? NEXT(pwritev)(fd, cut, used, offset) : NEXT(writev)(fd, cut, used);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    return limited_vector(fd, vector, count, 0, 0);
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    return limited_vector(fd, vector, count, offset, 1);
}
