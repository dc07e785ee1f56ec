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

// Whether the "stream" at keyword is the keyword the grammar puts after a stream's
// dictionary: its ">>" just before (blanks between) and the end of the line just after
// (spaces between). Letters "stream" in a name, a string or a comment are none.
bool IsStreamKeyword(TBytesView file, std::int64_t keyword) {
    const auto size = static_cast<std::int64_t>(file.size());
    const auto byte = [&](std::int64_t i) {
        return static_cast<unsigned char>(file[static_cast<std::size_t>(i)]);
    };
    std::int64_t before = keyword - 1;
    while (before >= 0 && IsPDFWhitespace(byte(before))) --before;
    if (before < 1 || byte(before) != '>' || byte(before - 1) != '>') return false;
    std::int64_t after = keyword + 6;
    while (after < size && (byte(after) == ' ' || byte(after) == '\t')) ++after;
    return after >= size || byte(after) == '\r' || byte(after) == '\n';
}

// The direct /Length of the dictionary text, or -1 (absent, a reference, unreadable). A key
// that only starts with "Length" (a font's /Length1) is another key.
std::int64_t DirectLength(TBytesView dictionary) {
    for (std::size_t at = dictionary.find("/Length"); at != TBytesView::npos;
         at = dictionary.find("/Length", at + 1)) {
        std::size_t p = at + 7;
        if (p < dictionary.size() && !IsSeparator(static_cast<unsigned char>(dictionary[p])))
            continue;
        while (p < dictionary.size() && IsPDFWhitespace(static_cast<unsigned char>(dictionary[p])))
            ++p;
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (p < dictionary.size() && IsPDFDigit(static_cast<unsigned char>(dictionary[p])) &&
               digits < 15) {
            value = value * 10 + (dictionary[p] - '0');
            ++p;
            ++digits;
        }
        if (digits == 0) return -1;
        // "N G R" is a reference: no length the scan can use.
        std::size_t q = p;
        while (q < dictionary.size() && IsPDFWhitespace(static_cast<unsigned char>(dictionary[q])))
            ++q;
        if (q < dictionary.size() && IsPDFDigit(static_cast<unsigned char>(dictionary[q]))) {
            while (q < dictionary.size() && IsPDFDigit(static_cast<unsigned char>(dictionary[q])))
                ++q;
            while (q < dictionary.size() &&
                   IsPDFWhitespace(static_cast<unsigned char>(dictionary[q])))
                ++q;
            if (q < dictionary.size() && dictionary[q] == 'R') return -1;
        }
        return value;
    }
    return -1;
}

// Where the "endstream" that a sound Length leads to starts, or -1: the data from the line
// after keyword, Length bytes long, followed by an optional end of line and "endstream".
std::int64_t EndstreamByLength(TBytesView file, std::int64_t body, std::int64_t keyword) {
    const std::int64_t length = DirectLength(
        file.substr(static_cast<std::size_t>(body), static_cast<std::size_t>(keyword - body)));
    if (length < 0) return -1;
    const auto size = static_cast<std::int64_t>(file.size());
    std::int64_t data = keyword + 6;
    while (data < size && (file[static_cast<std::size_t>(data)] == ' ' ||
                           file[static_cast<std::size_t>(data)] == '\t'))
        ++data;
    if (data < size && file[static_cast<std::size_t>(data)] == '\r') ++data;
    if (data < size && file[static_cast<std::size_t>(data)] == '\n') ++data;
    if (length > size - data) return -1;
    std::int64_t end = data + length;
    while (end < size &&
           IsPDFWhitespace(static_cast<unsigned char>(file[static_cast<std::size_t>(end)])))
        ++end;
    return file.substr(static_cast<std::size_t>(end), 9) == "endstream" ? end : -1;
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
        const std::int64_t nextObj = obj.Find(body);
        // A stream when the keyword "stream", where the grammar puts it, comes before this
        // object's "endobj" and before any other "obj" (the next header's, when this one has
        // no end). Other letters "stream" (a font BitstreamVera, a title "Downstream") are
        // passed over.
        std::int64_t keyword = stream.Find(body);
        while (before(keyword, end) && (nextObj < 0 || nextObj > keyword) &&
               (precededByEnd(keyword) || !IsStreamKeyword(file, keyword)))
            keyword = stream.Find(keyword + 6);
        header.Stream = before(keyword, end) && (nextObj < 0 || nextObj > keyword);
        if (header.Stream) {
            header.ObjectStream = before(objectStream.Find(body), keyword);
            header.CrossReferenceStream = before(crossReference.Find(body), keyword);
            // A sound Length leads to the stream's end; else the first "endstream" after.
            std::int64_t close = EndstreamByLength(file, body, keyword);
            if (close < 0) close = endstream.Find(keyword + 6);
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

    // An object whose end lies past the next header has no end of its own. One that is no
    // stream ends at the last "endobj" before the next header (or trailer): an "endobj" in
    // one of its strings is no end.
    std::size_t nextTrailer = 0;
    for (std::size_t i = 0; i < scan.Objects.size(); ++i) {
        TPDFScannedObject& object = scan.Objects[i];
        std::int64_t limit = static_cast<std::int64_t>(file.size());
        if (i + 1 < scan.Objects.size()) {
            limit = scan.Objects[i + 1].Offset;
        } else {
            while (nextTrailer < scan.Trailers.size() && scan.Trailers[nextTrailer] < object.End)
                ++nextTrailer;
            if (nextTrailer < scan.Trailers.size()) limit = scan.Trailers[nextTrailer] - 7;
        }
        if (object.End > limit) {
            object.End = -1;
        } else if (object.End >= 0 && !object.Stream) {
            const TBytesView between = file.substr(static_cast<std::size_t>(object.End),
                                                   static_cast<std::size_t>(limit - object.End));
            const std::size_t later = between.rfind("endobj");
            if (later != TBytesView::npos) object.End += static_cast<std::int64_t>(later) + 6;
        }
    }
    return scan;
}

} // namespace vellix
