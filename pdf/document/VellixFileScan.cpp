#include "pdf/document/VellixFileScan.h"

#include "pdf/objects/VellixLexer.h"

#include <algorithm>
#include <cstring>

namespace vellix {

namespace {

// Searches run over windows of this size; a window without the mark is handed to the
// release function, so a large file's pages do not pile up while junk is passed over.
constexpr std::int64_t SearchWindow = std::int64_t{32} << 20;

// Limits of a header's parts when read backwards from "obj".
constexpr int MaxNumberDigits = 10;
constexpr int MaxGenerationDigits = 5;
constexpr std::int64_t MaxGeneration = 65535;
constexpr std::int64_t MaxScannedNumber = 8388607;

// Remembers one mark's last search: a later search from a position before the occurrence
// found (or, when there was none, from anywhere after the last start) has its answer already.
// The scan's searches only move forward, so each mark is searched once over the file.
class TForwardSearch {
public:
    TForwardSearch(TBytesView file, TBytesView mark, const TPDFScanRelease& release)
        : FFile(file), FMark(mark), FRelease(release) {}

    std::int64_t Find(std::int64_t from) {
        if (FFrom >= 0 && from >= FFrom && (FFound < 0 || from <= FFound)) return FFound;
        FFrom = from;
        FFound = Search(from);
        return FFound;
    }

private:
    std::int64_t Search(std::int64_t from) const {
        const auto size = static_cast<std::int64_t>(FFile.size());
        const auto overlap = static_cast<std::int64_t>(FMark.size()) - 1;
        for (std::int64_t at = from; at < size;) {
            const std::int64_t end = std::min(size, at + SearchWindow + overlap);
            const TBytesView window = FFile.substr(0, static_cast<std::size_t>(end));
            const std::int64_t found = FindBytes(window, FMark, at);
            if (found >= 0) return found;
            if (end == size) break;
            if (FRelease)
                FRelease(FFile.substr(static_cast<std::size_t>(at),
                                      static_cast<std::size_t>(end - overlap - at)));
            at = end - overlap;
        }
        return -1;
    }

    TBytesView FFile;
    TBytesView FMark;
    const TPDFScanRelease& FRelease;
    std::int64_t FFrom = -1;
    std::int64_t FFound = -1;
};

bool IsSeparator(unsigned char c) {
    return IsPDFWhitespace(c) || IsPDFDelimiter(c);
}

// Reads the header that ends with the "obj" at position obj, backwards: the object number,
// whitespace, the generation, whitespace. False when no header ends there.
bool ReadHeaderBefore(TBytesView file, std::int64_t obj, TPDFScannedObject& header) {
    const auto byte = [&](std::int64_t i) {
        return static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    };
    const auto size = static_cast<std::int64_t>(file.size());
    if (obj >= 3 && file.substr(static_cast<std::size_t>(obj - 3), 3) == "end") return false;
    if (obj + 3 < size && !IsSeparator(byte(obj + 3))) return false;

    std::int64_t i = obj - 1;
    const auto skipBlanks = [&] {
        const std::int64_t start = i;
        while (i >= 0 && IsPDFWhitespace(byte(i))) --i;
        return i < start;
    };
    const auto readDigits = [&](int limit, std::int64_t& value) {
        std::int64_t end = i;
        while (i >= 0 && IsPDFDigit(byte(i)) && end - i < limit + 1) --i;
        if (i == end || end - i > limit) return false;
        value = 0;
        for (std::int64_t k = i + 1; k <= end; ++k) value = value * 10 + (byte(k) - '0');
        return true;
    };
    std::int64_t generation = 0;
    std::int64_t number = 0;
    if (!skipBlanks() || !readDigits(MaxGenerationDigits, generation) || !skipBlanks() ||
        !readDigits(MaxNumberDigits, number))
        return false;
    if (i >= 0 && !IsSeparator(byte(i))) return false;
    if (number > MaxScannedNumber || generation > MaxGeneration) return false;
    header.Number = static_cast<std::int32_t>(number);
    header.Generation = static_cast<std::int32_t>(generation);
    header.Offset = i + 1;
    return true;
}

} // namespace

std::int64_t FindBytes(TBytesView file, TBytesView mark, std::int64_t from) {
    if (mark.empty() || from < 0) return -1;
    const std::size_t size = file.size();
    std::size_t at = static_cast<std::size_t>(from);
    const char first = mark.front();
    while (at + mark.size() <= size) {
        const void* hit = std::memchr(file.data() + at, first, size - mark.size() + 1 - at);
        if (!hit) return -1;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - file.data());
        if (std::memcmp(file.data() + at, mark.data(), mark.size()) == 0)
            return static_cast<std::int64_t>(at);
        ++at;
    }
    return -1;
}

TPDFFileScan ScanFile(TBytesView file, const TPDFScanRelease& release) {
    TPDFFileScan scan;
    TForwardSearch obj(file, "obj", release);
    TForwardSearch endobj(file, "endobj", release);
    TForwardSearch stream(file, "stream", release);
    TForwardSearch endstream(file, "endstream", release);
    TForwardSearch objectStream(file, "/ObjStm", release);
    TForwardSearch crossReference(file, "/XRef", release);
    TForwardSearch catalog(file, "/Catalog", release);
    const auto precededByEnd = [&](std::int64_t at) {
        return at >= 3 && file.substr(static_cast<std::size_t>(at - 3), 3) == "end";
    };
    const auto before = [](std::int64_t found, std::int64_t limit) {
        return found >= 0 && (limit < 0 || found < limit);
    };

    // Everything more than a window behind the scan's position is not read again.
    std::int64_t released = 0;
    const auto releaseBehind = [&](std::int64_t position) {
        if (!release || position - released < 2 * SearchWindow) return;
        const std::int64_t until = position - SearchWindow;
        release(file.substr(static_cast<std::size_t>(released),
                            static_cast<std::size_t>(until - released)));
        released = until;
    };

    std::int64_t position = 0;
    for (;;) {
        const std::int64_t at = obj.Find(position);
        if (at < 0) break;
        position = at + 3;
        releaseBehind(position);
        TPDFScannedObject header;
        if (!ReadHeaderBefore(file, at, header)) continue;

        const std::int64_t body = at + 3;
        const std::int64_t end = endobj.Find(body);
        const std::int64_t keyword = stream.Find(body);
        // A stream when "stream" comes before this object's "endobj" and before any other
        // "obj" (the next header's, when this one has no end).
        const std::int64_t nextObj = obj.Find(body);
        header.Stream =
            before(keyword, end) && !precededByEnd(keyword) && (nextObj < 0 || nextObj > keyword);
        if (header.Stream) {
            header.ObjectStream = before(objectStream.Find(body), keyword);
            header.CrossReferenceStream = before(crossReference.Find(body), keyword);
            const std::int64_t close = endstream.Find(keyword + 6);
            if (close >= 0) {
                header.End = close + 9;
                position = header.End;
            }
        } else {
            header.MaybeCatalog = before(catalog.Find(body), end);
            if (end >= 0) header.End = end + 6;
        }
        scan.Objects.push_back(header);
    }

    // Trailers only matter to a file with objects: a file of junk is passed over once.
    if (scan.Objects.empty()) return scan;
    TForwardSearch trailer(file, "trailer", release);
    for (std::int64_t at = trailer.Find(0); at >= 0; at = trailer.Find(at + 7))
        scan.Trailers.push_back(at + 7);

    // An object whose end lies past the next header has no end of its own.
    for (std::size_t i = 0; i + 1 < scan.Objects.size(); ++i) {
        TPDFScannedObject& object = scan.Objects[i];
        if (object.End > scan.Objects[i + 1].Offset) object.End = -1;
    }
    return scan;
}

} // namespace vellix
