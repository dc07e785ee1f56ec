// A preloaded library that makes the process see a file system without unnamed temporary
// files (NFS, CIFS, vfat): every open with O_TMPFILE fails with EOPNOTSUPP.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace {

using TOpen = int (*)(const char*, int, ...);
using TOpenAt = int (*)(int, const char*, int, ...);

bool AsksForUnnamedFile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename TFunction> TFunction Next(const char* name) {
    return reinterpret_cast<TFunction>(::dlsym(RTLD_NEXT, name));
}

} // namespace

#define SEALDOC_SHIM_OPEN(name)                                                                    \
    extern "C" int name(const char* path, int flags, ...) {                                        \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        if (AsksForUnnamedFile(flags)) {                                                           \
            errno = EOPNOTSUPP;                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        static const TOpen next = Next<TOpen>(#name);                                              \
        return next(path, flags, mode);                                                            \
    }

#define SEALDOC_SHIM_OPENAT(name)                                                                  \
    extern "C" int name(int folder, const char* path, int flags, ...) {                            \
        mode_t mode = 0;                                                                           \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                       \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            mode = va_arg(args, mode_t);                                                           \
            va_end(args);                                                                          \
        }                                                                                          \
        if (AsksForUnnamedFile(flags)) {                                                           \
            errno = EOPNOTSUPP;                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        static const TOpenAt next = Next<TOpenAt>(#name);                                          \
        return next(folder, path, flags, mode);                                                    \
    }

SEALDOC_SHIM_OPEN(open)
SEALDOC_SHIM_OPEN(open64)
SEALDOC_SHIM_OPENAT(openat)
SEALDOC_SHIM_OPENAT(openat64)

// The checked variants a fortified build calls.
extern "C" int __open_2(const char* path, int flags) {
    return open(path, flags);
}
extern "C" int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}
