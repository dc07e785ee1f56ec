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

// One wrapper of the open family: params is its parameter list (ending in flags, ...), call
// the arguments it passes on.
#define SEALDOC_SHIM(name, TNext, params, call)                                                    \
    extern "C" int name params {                                                                   \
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
        static const TNext next = Next<TNext>(#name);                                              \
        return next call;                                                                          \
    }

SEALDOC_SHIM(open, TOpen, (const char* path, int flags, ...), (path, flags, mode))
SEALDOC_SHIM(open64, TOpen, (const char* path, int flags, ...), (path, flags, mode))
SEALDOC_SHIM(openat, TOpenAt, (int folder, const char* path, int flags, ...),
             (folder, path, flags, mode))
SEALDOC_SHIM(openat64, TOpenAt, (int folder, const char* path, int flags, ...),
             (folder, path, flags, mode))

// The checked variants a fortified build calls.
extern "C" int __open_2(const char* path, int flags) {
    return open(path, flags);
}
extern "C" int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}
