#include "pdf/objects/VellixExtra.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// Integer set

bool TVlxSortedUniqueIntegerList::Add(std::uint32_t value) {
    const std::size_t page = value >> 16;
    const std::size_t word = (value & 0xFFFFu) >> 6;
    const std::uint64_t bit = std::uint64_t{1} << (value & 63u);
    if (page >= FPages.size()) FPages.resize(page + 1);
    if (!FPages[page]) FPages[page] = std::make_unique<TPage>(); // value-initialised: all clear
    std::uint64_t& flags = (*FPages[page])[word];
    if (flags & bit) return false;
    flags |= bit;
    return true;
}

bool TVlxSortedUniqueIntegerList::Contains(std::uint32_t value) const {
    const std::size_t page = value >> 16;
    if (page >= FPages.size() || !FPages[page]) return false;
    const std::size_t word = (value & 0xFFFFu) >> 6;
    return ((*FPages[page])[word] >> (value & 63u)) & 1u;
}

// ---------------------------------------------------------------------------------------------
// Files by UTF-16 name

namespace {

// The file-system path of a UTF-16 name; nothing for a name that cannot be a path.
std::optional<TBytes> PathOf(std::u16string_view fileName) {
    if (fileName.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return Utf16ToUtf8(fileName);
}

int OpenPath(std::u16string_view fileName, int flags) {
    const std::optional<TBytes> path = PathOf(fileName);
    if (!path) throw EVellixFileError();
    int handle;
    do {
        handle = ::open(path->c_str(), flags | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) throw EVellixFileError(errno);
    // A folder can be opened for reading here, but it is no file.
    struct stat info {};
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(handle);
        throw EVellixFileError(code);
    }
    return handle;
}

int OpenFlags(std::uint32_t access, std::uint32_t sharing) {
    switch (sharing) {
    case FileShareCompat:
    case FileShareExclusive:
    case FileShareDenyWrite:
    case FileShareDenyRead:
    case FileShareDenyNone:
        break;
    default:
        throw EVellixFileError();
    }
    switch (access) {
    case FileAccessRead:
        return O_RDONLY;
    case FileAccessWrite:
        return O_WRONLY;
    case FileAccessReadWrite:
        return O_RDWR;
    default:
        throw EVellixFileError();
    }
}

} // namespace

TVellixWideFileStream::TVellixWideFileStream(std::u16string_view fileName, TVellixFileCreate)
    : FHandle(OpenPath(fileName, O_RDWR | O_CREAT | O_TRUNC)) {}

TVellixWideFileStream::TVellixWideFileStream(std::u16string_view fileName, std::uint32_t access,
                                             std::uint32_t sharing)
    : FHandle(OpenPath(fileName, OpenFlags(access, sharing))) {}

TVellixWideFileStream::~TVellixWideFileStream() {
    Close();
}

void TVellixWideFileStream::Close() {
    // close() is not retried on EINTR: the handle is released either way on this platform.
    if (FHandle >= 0) ::close(std::exchange(FHandle, -1));
}

std::size_t TVellixWideFileStream::Read(void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(FHandle, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of file or failure
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TVellixWideFileStream::Write(const void* buffer, std::size_t count) {
    if (FHandle < 0) return 0;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(FHandle, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TVellixWideFileStream::Seek(std::int64_t offset, TVellixSeekOrigin origin) {
    if (FHandle < 0) return -1;
    int whence;
    switch (origin) {
    case TVellixSeekOrigin::Begin:
        whence = SEEK_SET;
        break;
    case TVellixSeekOrigin::Current:
        whence = SEEK_CUR;
        break;
    case TVellixSeekOrigin::End:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    static_assert(sizeof(off_t) == sizeof(std::int64_t), "64-bit file offsets required");
    return ::lseek(FHandle, static_cast<off_t>(offset), whence);
}

std::int64_t TVellixWideFileStream::Size() const {
    struct stat info {};
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0) return -1;
    return info.st_size;
}

bool WideFileExists(std::u16string_view fileName) {
    const std::optional<TBytes> path = PathOf(fileName);
    struct stat info {};
    return path && ::stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Number and byte text

void AppendIntegerText(TBytes& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

TBytes IntegerText(std::int64_t value) {
    TBytes out;
    AppendIntegerText(out, value);
    return out;
}

void AppendFixedWidthIntegerText(TBytes& out, std::int64_t value, int width) {
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (value < 0) {
        out.append(wanted, '0');
        return;
    }
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    if (length < wanted) out.append(wanted - length, '0');
    out.append(digits, length);
}

TBytes FixedWidthIntegerText(std::int64_t value, int width) {
    TBytes out;
    AppendFixedWidthIntegerText(out, value, width);
    return out;
}

TBytes TrimBytes(TBytesView bytes) {
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t first = 0;
    std::size_t last = bytes.size();
    while (first < last && isSpace(bytes[first])) ++first;
    while (last > first && isSpace(bytes[last - 1])) --last;
    return TBytes(bytes.substr(first, last - first));
}

} // namespace vellix
