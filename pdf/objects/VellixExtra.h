// Small support containers and text routines shared by the object layer and the document code:
// a list of byte strings with an attached value per item, a set of object numbers, a file
// stream opened by a UTF-16 name, and the integer and hex texts that PDF files need.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// String lists

// An ordered list of byte strings, each with an attached pointer-sized value that the list does
// not own (callers store object pointers, small integers or -1 as a marker). Items keep the
// order in which they were added until Sort is called.
//
// Strings are compared without regard to letter case. The comparison is locale independent:
// bytes are compared as unsigned values after folding ASCII 'A'..'Z' to 'a'..'z'; bytes outside
// ASCII compare by value. Folding to lower case places the punctuation between 'Z' and 'a'
// ("[", "_", ...) before all letters, as a collating comparison does.
class TVellixStringList {
public:
    TVellixStringList() = default;
    TVellixStringList(const TVellixStringList&) = default;
    TVellixStringList& operator=(const TVellixStringList&) = default;
    TVellixStringList(TVellixStringList&&) noexcept = default;
    TVellixStringList& operator=(TVellixStringList&&) noexcept = default;
    virtual ~TVellixStringList() = default;

    // Adds an item at the end and returns its position.
    int Append(TBytesView text, std::intptr_t object = 0);

    int Count() const { return static_cast<int>(FItems.size()); }
    // The string at index, or an empty string when index is out of range.
    const TBytes& Strings(int index) const;
    // The attached value at index, or 0 when index is out of range.
    std::intptr_t Objects(int index) const;
    // Setters ignore an index out of range.
    void SetStrings(int index, TBytesView text);
    void SetObjects(int index, std::intptr_t object);

    // Removes the item at index (ignored out of range).
    void Delete(int index);
    void Clear() { FItems.clear(); }

    // Position of the first item whose string compares equal to text, or -1.
    int IndexOf(TBytesView text) const;
    // Position of the first item holding exactly object, or -1.
    int IndexOfObject(std::intptr_t object) const;

    // Sorts the items ascending by their strings with the list's comparison (quicksort with the
    // middle item as pivot; equal strings end up in no defined order).
    void Sort();

    // Replaces the items by one per line of text. Lines end at CR, LF, CR LF or a zero byte; a
    // text ending with a break adds no empty item after it; an empty text gives one empty item.
    void SetText(TBytesView text);
    // All strings, each followed by CR LF.
    TBytes Text() const;

protected:
    // Three-way comparison of two strings: negative, zero or positive.
    virtual int CompareStrings(TBytesView a, TBytesView b) const;

private:
    struct TItem {
        TBytes Text;
        std::intptr_t Object = 0;
    };

    bool InRange(int index) const { return index >= 0 && index < Count(); }
    void QuickSort(int left, int right);

    std::vector<TItem> FItems;
};

// A string list whose comparisons respect letter case (plain unsigned byte order).
class TVellixCaseSensitiveStringList : public TVellixStringList {
protected:
    int CompareStrings(TBytesView a, TBytesView b) const override;
};

// Locale-independent three-way comparisons used by the string lists.
int CompareBytesIgnoreCase(TBytesView a, TBytesView b);
int CompareBytes(TBytesView a, TBytesView b);

// ---------------------------------------------------------------------------------------------
// Integer set

// A set of 32-bit unsigned integers (object numbers) with constant-time insertion and lookup.
// Values are grouped in pages of 65536 presence bits, one page per value of the upper 16 bits,
// allocated on first use: numbers below 65536 cost one 8 KB page.
class TVlxSortedUniqueIntegerList {
public:
    TVlxSortedUniqueIntegerList() = default;
    TVlxSortedUniqueIntegerList(const TVlxSortedUniqueIntegerList&) = delete;
    TVlxSortedUniqueIntegerList& operator=(const TVlxSortedUniqueIntegerList&) = delete;
    TVlxSortedUniqueIntegerList(TVlxSortedUniqueIntegerList&&) noexcept = default;
    TVlxSortedUniqueIntegerList& operator=(TVlxSortedUniqueIntegerList&&) noexcept = default;
    ~TVlxSortedUniqueIntegerList() = default;

    // Records value; true when it was not yet in the set, false otherwise.
    bool Add(std::uint32_t value);
    bool Contains(std::uint32_t value) const;
    void Clear() { FPages.clear(); }

private:
    static constexpr std::size_t WordsPerPage = 65536 / 64;
    using TPage = std::array<std::uint64_t, WordsPerPage>;

    // Indexed by the upper 16 bits; grown only as far as the highest page in use.
    std::vector<std::unique_ptr<TPage>> FPages;
};

// ---------------------------------------------------------------------------------------------
// UTF-16 and UTF-8

// Strict conversions: an unpaired surrogate (UTF-16), or an invalid, overlong, truncated or
// surrogate-encoding sequence (UTF-8) gives no result.
std::optional<TBytes> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> Utf8ToUtf16(TBytesView text);

// ---------------------------------------------------------------------------------------------
// Files by UTF-16 name

// Raised when a file cannot be created or opened. The message is always "Error"; Code() keeps
// the operating system's error number (0 when the name itself was not acceptable).
class EVellixFileError : public std::runtime_error {
public:
    explicit EVellixFileError(int code = 0) : std::runtime_error("Error"), FCode(code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

// Access values of open mode.
inline constexpr std::uint32_t VlxAccessRead = 0;
inline constexpr std::uint32_t VlxAccessWrite = 1;
inline constexpr std::uint32_t VlxAccessReadWrite = 2;
// Sharing values of open mode: what other openers of the same file may do.
inline constexpr std::uint32_t VlxShareCompat = 0x00;    // nothing
inline constexpr std::uint32_t VlxShareExclusive = 0x10; // nothing
inline constexpr std::uint32_t VlxShareDenyWrite = 0x20; // read
inline constexpr std::uint32_t VlxShareDenyRead = 0x30;  // write
inline constexpr std::uint32_t VlxShareDenyNone = 0x40;  // read and write

// Selects create mode in the constructor of TVellixWideFileStream.
struct TVellixFileCreate {
    explicit TVellixFileCreate() = default;
};
inline constexpr TVellixFileCreate VlxFileCreate{};

enum class TVellixSeekOrigin : std::uint8_t { Begin = 0, Current = 1, End = 2 };

// A seekable byte stream over a file handle, opened by a UTF-16 file name.
//
// The sharing value is checked but not enforced: this platform has no mandatory sharing modes,
// and advisory locks would also make two handles of the same process refuse each other.
class TVellixWideFileStream {
public:
    // Create mode: creates the file, replacing an existing one, for reading and writing.
    TVellixWideFileStream(std::u16string_view fileName, TVellixFileCreate);
    // Open mode: the file must exist and be a file, not a folder. access is one of the VlxAccess
    // values, sharing one of the VlxShare values; any other value fails.
    TVellixWideFileStream(std::u16string_view fileName, std::uint32_t access,
                          std::uint32_t sharing);
    TVellixWideFileStream(const TVellixWideFileStream&) = delete;
    TVellixWideFileStream& operator=(const TVellixWideFileStream&) = delete;
    ~TVellixWideFileStream();

    // Bytes moved; fewer than count at the end of the file, 0 on failure or when closed. When a
    // failure interrupts a transfer, the bytes moved before it are reported.
    std::size_t Read(void* buffer, std::size_t count);
    std::size_t Write(const void* buffer, std::size_t count);
    std::size_t Write(TBytesView bytes) { return Write(bytes.data(), bytes.size()); }

    // Moves the position and returns the new one, or -1 on failure.
    std::int64_t Seek(std::int64_t offset, TVellixSeekOrigin origin);
    std::int64_t Position() { return Seek(0, TVellixSeekOrigin::Current); }
    // Length of the file in bytes, or -1 on failure.
    std::int64_t Size() const;

    bool IsOpen() const { return FHandle >= 0; }
    // The operating system's descriptor of the open file, or -1.
    int Handle() const { return FHandle; }
    // Closes the handle (also done by the destructor); later calls do nothing.
    void Close();

private:
    int FHandle = -1;
};

// Whether name denotes an existing file (a folder does not count).
bool WideFileExists(std::u16string_view fileName);
// Deletes the file; true on success.
bool WideDeleteFile(std::u16string_view fileName);

// ---------------------------------------------------------------------------------------------
// Number and byte text

// Decimal digits, with "-" for negative values.
TBytes IntegerText(std::int64_t value);
void AppendIntegerText(TBytes& out, std::int64_t value);
// Decimal digits padded on the left with "0" to width (unchanged when longer); a negative value
// gives width zeros. Used for the 10-digit offsets and 5-digit generations of xref tables.
TBytes FixedWidthIntegerText(std::int64_t value, int width);
void AppendFixedWidthIntegerText(TBytes& out, std::int64_t value, int width);
// Two upper-case hexadecimal digits.
TBytes HexByteText(std::uint8_t value);
void AppendHexByte(TBytes& out, std::uint8_t value);
// The bytes between the leading and trailing runs of bytes up to 0x20.
TBytes TrimBytes(TBytesView bytes);

} // namespace vellix
