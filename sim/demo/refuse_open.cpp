// Preloaded into nodeward by `nodeward-demo --refuse-open`, before umockdev's
// own preload library. umockdev keeps a record of every open of a mocked
// device, failed ones too, and stops the program after fifty of them; a port
// that refuses to open is tried ten times a second. So the kernel is asked
// here first: when it denies read and write access to a mocked tty (the demo
// sets its mode to 000, and nodeward runs without root's power to override
// modes), the open fails with that answer and umockdev never sees it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// EACCES when the mocked node behind `path` may not be opened for reading
// and writing, else 0.
int denied(const char* path) {
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    if (!testbed || !path || std::string_view(path).substr(0, 8) != "/dev/tty") return 0;
    const std::string node = std::string(testbed) + path;
    if (::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return 0;
    return errno == EACCES ? EACCES : 0;
}

using OpenFn = int (*)(const char*, int, ...);

int open_through(OpenFn next, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    if (const int err = denied(path)) {
        errno = err;
        return -1;
    }
    return next(path, flags, mode);
}

OpenFn next_open(const char* name) { return reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    static const OpenFn next = next_open("open");
    const int fd = open_through(next, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    static const OpenFn next = next_open("open64");
    const int fd = open_through(next, path, flags, args);
    va_end(args);
    return fd;
}

}  // extern "C"
