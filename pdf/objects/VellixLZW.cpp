#include "pdf/objects/VellixLZW.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vellix {

namespace {

constexpr unsigned KClearCode = 256;
constexpr unsigned KEndOfDataCode = 257;
constexpr unsigned KFirstFreeCode = 258;
constexpr unsigned KLastCode = 4095;
constexpr unsigned KInitialCodeSize = 9;
constexpr unsigned KMaxCodeSize = 12;

// Reads codes most significant bit first. A code that would reach past the end of the input
// reads as the end-of-data code, so an incomplete trailing code decodes to nothing.
class TCodeReader {
public:
    explicit TCodeReader(TBytesView input)
        : FInput(reinterpret_cast<const unsigned char*>(input.data())), FSize(input.size()),
          FTotalBits(static_cast<std::uint64_t>(input.size()) * 8) {}

    unsigned Read(unsigned codeSize) {
        if (FBitPos + codeSize > FTotalBits) return KEndOfDataCode;
        const auto bytePos = static_cast<std::size_t>(FBitPos >> 3);
        const auto bitPos = static_cast<unsigned>(FBitPos & 7);
        // Three bytes always hold the code (bit position <= 7, code size <= 12); bytes past the
        // end of the input count as zero.
        std::uint32_t window = std::uint32_t{FInput[bytePos]} << 16;
        if (bytePos + 1 < FSize) window |= std::uint32_t{FInput[bytePos + 1]} << 8;
        if (bytePos + 2 < FSize) window |= std::uint32_t{FInput[bytePos + 2]};
        FBitPos += codeSize;
        return (window >> (24 - bitPos - codeSize)) & ((1u << codeSize) - 1);
    }

private:
    const unsigned char* FInput;
    std::size_t FSize;
    std::uint64_t FTotalBits;
    std::uint64_t FBitPos = 0;
};

// The decoded bytes. Every table string is a run of bytes already written (an entry is the
// previous string followed by the first byte of the next output, which is exactly the output
// from where the previous string starts), so the table holds (offset, length) pairs into this
// buffer instead of copies. Appends stop at the limit.
class TOutput {
public:
    explicit TOutput(std::size_t limit) : FLimit(limit) {}

    std::size_t Size() const { return FFilled; }
    unsigned char At(std::size_t offset) const { return static_cast<unsigned char>(FData[offset]); }

    // Appends a copy of earlier output; false when the limit cut it short.
    bool AppendCopy(std::size_t offset, std::size_t length) {
        const std::size_t room = Reserve(length);
        // The source lies entirely before FFilled, so the ranges never overlap.
        std::memcpy(FData.data() + FFilled, FData.data() + offset, room);
        FFilled += room;
        return room == length;
    }

    bool AppendByte(unsigned char byte) {
        if (Reserve(1) == 0) return false;
        FData[FFilled++] = static_cast<char>(byte);
        return true;
    }

    TBytes Take() {
        FData.resize(FFilled);
        return std::move(FData);
    }

private:
    // Makes room for up to wanted further bytes and returns how many fit under the limit. The
    // buffer doubles, so long outputs cost amortised constant time per byte.
    std::size_t Reserve(std::size_t wanted) {
        const std::size_t room = std::min(wanted, FLimit - FFilled);
        if (FFilled + room > FData.size()) {
            const std::size_t grown = std::max({FData.size() * 2, FFilled + room, InitialSize});
            FData.resize(std::min(grown, FLimit));
        }
        return room;
    }

    static constexpr std::size_t InitialSize = 4096;
    TBytes FData;
    std::size_t FFilled = 0;
    std::size_t FLimit;
};

struct TEntry {
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

} // namespace

TBytes DecodeLZWCodes(TBytesView bytes, bool earlyChange, std::size_t limit) {
    const unsigned early = earlyChange ? 1 : 0;
    TCodeReader reader(bytes);
    TOutput out(limit);
    std::vector<TEntry> table(KLastCode + 1);

    unsigned codeSize = KInitialCodeSize;
    unsigned nextCode = KFirstFreeCode;
    // The entry at which the code width grows: one below the first code that no longer fits,
    // or two below with early change.
    unsigned changeCode = (1u << codeSize) - 1 - early;
    bool havePrevious = false; // false at the start and right after a clear code
    TEntry previous;

    for (;;) {
        const unsigned code = reader.Read(codeSize);
        if (code == KEndOfDataCode) break;
        if (code == KClearCode) {
            codeSize = KInitialCodeSize;
            nextCode = KFirstFreeCode;
            changeCode = (1u << codeSize) - 1 - early;
            havePrevious = false;
            continue;
        }
        const std::size_t start = out.Size();
        if (!havePrevious) {
            // Only the single-byte codes are defined here; anything else is corrupt data.
            if (code > 255 || !out.AppendByte(static_cast<unsigned char>(code))) break;
            previous = {start, 1};
            havePrevious = true;
            continue;
        }
        if (code < 256) {
            if (!out.AppendByte(static_cast<unsigned char>(code))) break;
        } else if (code < nextCode) {
            if (!out.AppendCopy(table[code].Offset, table[code].Length)) break;
        } else if (code == nextCode) {
            // The code being defined right now: the previous string plus its own first byte.
            if (!out.AppendCopy(previous.Offset, previous.Length) ||
                !out.AppendByte(out.At(previous.Offset)))
                break;
        } else {
            break; // a code beyond the table cannot be decoded
        }

        table[nextCode] = {previous.Offset, previous.Length + 1};
        if (nextCode == changeCode) {
            codeSize = std::min(codeSize + 1, KMaxCodeSize);
            changeCode = (1u << codeSize) - 1 - early;
        }
        // Once the table is full, every further entry overwrites the last one.
        if (nextCode < KLastCode) ++nextCode;
        previous = {start, out.Size() - start};
    }
    return out.Take();
}

} // namespace vellix
