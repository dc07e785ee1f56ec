#include "pdf/objects/VellixExtra.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// String lists

namespace {

unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

int CompareBytes(TBytesView a, TBytesView b) {
    return Sign(a.compare(b));
}

int CompareBytesIgnoreCase(TBytesView a, TBytesView b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int TVellixStringList::CompareStrings(TBytesView a, TBytesView b) const {
    return CompareBytesIgnoreCase(a, b);
}

int TVellixCaseSensitiveStringList::CompareStrings(TBytesView a, TBytesView b) const {
    return CompareBytes(a, b);
}

int TVellixStringList::Append(TBytesView text, std::intptr_t object) {
    FItems.push_back(TItem{TBytes(text), object});
    return Count() - 1;
}

const TBytes& TVellixStringList::Strings(int index) const {
    static const TBytes empty;
    return InRange(index) ? FItems[index].Text : empty;
}

std::intptr_t TVellixStringList::Objects(int index) const {
    return InRange(index) ? FItems[index].Object : 0;
}

void TVellixStringList::SetStrings(int index, TBytesView text) {
    if (InRange(index)) FItems[index].Text.assign(text);
}

void TVellixStringList::SetObjects(int index, std::intptr_t object) {
    if (InRange(index)) FItems[index].Object = object;
}

void TVellixStringList::Delete(int index) {
    if (InRange(index)) FItems.erase(FItems.begin() + index);
}

int TVellixStringList::IndexOf(TBytesView text) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(FItems[i].Text, text) == 0) return i;
    return -1;
}

int TVellixStringList::IndexOfObject(std::intptr_t object) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].Object == object) return i;
    return -1;
}

void TVellixStringList::Sort() {
    if (Count() > 1) QuickSort(0, Count() - 1);
}

// Hoare partitioning around the middle item. The pivot is followed by index while items are
// exchanged, so it is never copied. The smaller part is sorted by recursion and the larger one
// by the loop, which bounds the recursion depth by log2 of the count.
void TVellixStringList::QuickSort(int left, int right) {
    while (left < right) {
        int i = left;
        int j = right;
        int pivot = left + (right - left) / 2;
        while (i <= j) {
            while (CompareStrings(FItems[i].Text, FItems[pivot].Text) < 0) ++i;
            while (CompareStrings(FItems[j].Text, FItems[pivot].Text) > 0) --j;
            if (i <= j) {
                if (i != j) {
                    std::swap(FItems[i], FItems[j]);
                    if (pivot == i)
                        pivot = j;
                    else if (pivot == j)
                        pivot = i;
                }
                ++i;
                --j;
            }
        }
        // Now [left, j] <= pivot value <= [i, right].
        if (j - left < right - i) {
            if (left < j) QuickSort(left, j);
            left = i;
        } else {
            if (i < right) QuickSort(i, right);
            right = j;
        }
    }
}

void TVellixStringList::SetText(TBytesView text) {
    FItems.clear();
    if (text.empty()) {
        Append({});
        return;
    }
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            Append(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) Append(text.substr(start));
}

TBytes TVellixStringList::Text() const {
    std::size_t size = 0;
    for (const TItem& item : FItems) size += item.Text.size() + 2;
    TBytes out;
    out.reserve(size);
    for (const TItem& item : FItems) {
        out += item.Text;
        out += "\r\n";
    }
    return out;
}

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
// UTF-16 and UTF-8

std::optional<TBytes> Utf16ToUtf8(std::u16string_view text) {
    TBytes out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= text.size()) return std::nullopt;
            const std::uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16(TBytesView text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t cp;
        std::uint32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, cp = lead & 0x1Fu, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, cp = lead & 0x0Fu, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, cp = lead & 0x07u, minimum = 0x10000;
        } else {
            return std::nullopt; // continuation byte, C0/C1 or F5..FF
        }
        if (text.size() - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        i += length;
    }
    return out;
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
    case VlxShareCompat:
    case VlxShareExclusive:
    case VlxShareDenyWrite:
    case VlxShareDenyRead:
    case VlxShareDenyNone:
        break;
    default:
        throw EVellixFileError();
    }
    switch (access) {
    case VlxAccessRead:
        return O_RDONLY;
    case VlxAccessWrite:
        return O_WRONLY;
    case VlxAccessReadWrite:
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

bool WideDeleteFile(std::u16string_view fileName) {
    const std::optional<TBytes> path = PathOf(fileName);
    return path && ::unlink(path->c_str()) == 0;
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

void AppendHexByte(TBytes& out, std::uint8_t value) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const char pair[2] = {Digits[value >> 4], Digits[value & 0x0F]};
    out.append(pair, 2);
}

TBytes HexByteText(std::uint8_t value) {
    TBytes out;
    AppendHexByte(out, value);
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
