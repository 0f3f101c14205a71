// Preloaded into leaf by the tests of failing reads (LD_PRELOAD): read(2) on
// the file named by LEAF_TEST_FAILING_PATH (as /proc/self/fd shows it) fails
// with EIO from the byte LEAF_TEST_FAILING_AFTER on, as on a bad block: at
// that offset of a file, after that many bytes of a pipe or a FIFO. A read
// that would pass it is cut short there. Every other read is the system's.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

ReadFunction system_read() {
    static const auto function = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    return function;
}

bool is_failing_file(int fd) {
    const char* wanted = getenv("LEAF_TEST_FAILING_PATH");
    if (!wanted) return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return strcmp(target, wanted) == 0;
}

// Bytes read so far from a descriptor that has no offset (a pipe, a FIFO).
long long bytes_read = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* data, size_t n) {
    if (!is_failing_file(fd)) return system_read()(fd, data, n);
    const char* after = getenv("LEAF_TEST_FAILING_AFTER");
    const long long limit = after ? atoll(after) : 0;
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const long long at = offset >= 0 ? static_cast<long long>(offset) : bytes_read;
    if (at >= limit) {
        errno = EIO;
        return -1;
    }
    if (static_cast<long long>(n) > limit - at) n = static_cast<size_t>(limit - at);
    const ssize_t got = system_read()(fd, data, n);
    if (got > 0 && offset < 0) bytes_read += got;
    return got;
}
