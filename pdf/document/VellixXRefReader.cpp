#include "pdf/document/VellixXRefReader.h"

#include "pdf/objects/VellixLexer.h"
#include "pdf/objects/VellixStructure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace vellix {

namespace {

constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

// Backward searches for the end of the file.
constexpr std::int64_t TailLength = 10;
constexpr std::int64_t BackwardChunk = std::int64_t{32} << 20;
// How far before the end mark "startxref" may stand (readers search the last kilobyte).
constexpr std::int64_t StartXrefReach = 1024;

// Locating a section near its stated offset.
constexpr std::int64_t LocateBefore = 10;
constexpr std::int64_t LocateLength = 40;

// Classic tables.
constexpr std::int64_t HeaderLength = 20;
constexpr std::int64_t TrailerLength = 2048;
constexpr std::int64_t MaxTrailerLength = 2048 << 10;
// Digit runs are read with saturation at this value, so an absurd count cannot overflow.
constexpr std::int64_t DigitsCap = std::int64_t{1} << 60;

// Cross-reference streams.
constexpr std::int64_t StreamDictionaryStep = 20480;
constexpr std::int64_t MaxFieldWidth = 8;

bool IsBlank(unsigned char c) {
    return c <= 0x20;
}

TBytesView Trim(TBytesView text) {
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The text as a whole read as a decimal integer with an optional sign; false when it is not
// one or does not fit 64 bits.
bool ParseDecimal(TBytesView text, std::int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::int64_t result = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsPDFDigit(c)) return false;
        const int digit = c - '0';
        if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = negative ? -result : result;
    return true;
}

// The value of one line after "startxref": trimmed, cut at a comment, trimmed again.
std::int64_t StartXrefLineValue(TBytesView line) {
    line = Trim(line);
    line = Trim(line.substr(0, line.find('%')));
    std::int64_t value = 0;
    // A negative number names no file position, like no number at all.
    return ParseDecimal(line, value) && value > 0 ? value : 0;
}

// The integer view of object when it is a number, else 0.
std::int64_t IntegerOrZero(const TPDFObject* object) {
    const auto* number = object ? object->As<TPDFNumeric>() : nullptr;
    return number ? number->IntegerValue() : 0;
}

bool IsNumber(const TPDFObject* object) {
    return object && object->Kind() == TPDFObjectKind::Numeric;
}

// The next width bytes as an unsigned big-endian number; only the low 32 bits are kept.
std::int32_t ReadField(TBytesView data, std::size_t& at, std::int64_t width) {
    std::uint64_t value = 0;
    for (std::int64_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at++]);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
}

} // namespace

std::int64_t TPDFXRefReader::FindForward(TBytesView mark, std::int64_t from) {
    // Every search ever made for this mark is kept as "no occurrence in [start, result)".
    // A search starting inside such a range has its answer already; any other scans only up
    // to the next known start, whose answer then carries over.
    std::map<std::int64_t, std::int64_t>& known = FSearches[TBytes(mark)];
    auto next = known.upper_bound(from);
    if (next != known.begin()) {
        const auto& [start, result] = *std::prev(next);
        if (result < 0 || from <= result) return result;
    }
    const std::int64_t end = next == known.end() ? Size() : next->first;
    const TBytesView region = ReadAt(from, end - from + static_cast<std::int64_t>(mark.size()) - 1);
    const std::size_t found = region.find(mark);
    std::int64_t result = -1;
    if (found != TBytesView::npos && from + static_cast<std::int64_t>(found) < end) {
        result = from + static_cast<std::int64_t>(found);
    } else if (next != known.end()) {
        result = next->second;
    }
    known.emplace_hint(next, from, result);
    return result;
}

std::int64_t TPDFXRefReader::EndOfIndexedDictionary(std::int64_t from) {
    static constexpr std::array<TBytesView, 5> Marks = {"<<", "/Index", "[", "]", "stream"};
    std::int64_t at = from;
    for (const TBytesView mark : Marks) {
        const std::int64_t found = FindForward(mark, at);
        if (found < 0) return -1;
        at = found + static_cast<std::int64_t>(mark.size());
    }
    return at;
}

TBytesView TPDFXRefReader::ReadAt(std::int64_t position, std::int64_t count) const {
    position = std::max<std::int64_t>(position, 0);
    if (count <= 0 || position >= Size()) return {};
    const std::int64_t available = Size() - position;
    return FFile.substr(static_cast<std::size_t>(position),
                        static_cast<std::size_t>(std::min(count, available)));
}

std::int64_t TPDFXRefReader::FindLastBefore(TBytesView pattern, std::int64_t end) const {
    end = std::min(end, Size());
    const auto length = static_cast<std::int64_t>(pattern.size());
    if (pattern.empty() || end < length) return -1;
    // Backwards in chunks with memrchr on the first byte; a chunk passed over is handed to
    // OnPassed, so that searching a large file of junk does not keep its pages.
    const char* data = FFile.data();
    std::int64_t last = end - length; // the last start that fits
    for (;;) {
        const std::int64_t low = std::max<std::int64_t>(last - BackwardChunk, 0);
        std::int64_t span = last - low + 1;
        while (span > 0) {
            const std::size_t hit =
                std::string_view(data + low, static_cast<std::size_t>(span)).rfind(pattern.front());
            if (hit == std::string_view::npos) break;
            const std::int64_t at = low + static_cast<std::int64_t>(hit);
            if (std::memcmp(data + at, pattern.data(), pattern.size()) == 0) return at;
            span = at - low;
        }
        if (low == 0) return -1;
        if (OnPassed) OnPassed(ReadAt(low + length, last - low));
        last = low - 1;
    }
}

std::int64_t TPDFXRefReader::FindEndMark() const {
    // A tail holding a damaged "%%E..." marks the end just before its last "%%E"; otherwise
    // the last complete "%%EOF" anywhere counts, so junk appended after it is passed over.
    const std::int64_t tailStart = std::max<std::int64_t>(Size() - TailLength, 0);
    const TBytesView tail = ReadAt(tailStart, TailLength);
    std::int64_t endMark = -1;
    const std::size_t firstE = tail.find("%%E");
    if (firstE != TBytesView::npos &&
        ReadAt(tailStart + static_cast<std::int64_t>(firstE), 5) != "%%EOF") {
        endMark = tailStart + static_cast<std::int64_t>(tail.rfind("%%E")) - 1;
    } else {
        endMark = FindLastBefore("%%EOF", Size());
    }
    return endMark;
}

TPDFXRefReader::TFileEnd TPDFXRefReader::LocateStartXref() const {
    TFileEnd end;
    end.EndMark = FindEndMark();
    if (end.EndMark < 0) return end;
    // Readers look for "startxref" only near the end of the file: one further back belongs to
    // an older revision whose later updates lost theirs, and is not taken (the file is then
    // rebuilt from its objects, as readers rebuild it).
    const std::int64_t keyword = FindLastBefore("startxref", end.EndMark);
    if (keyword < 0 || end.EndMark - keyword > StartXrefReach) return end;
    end.Keyword = keyword;
    const std::int64_t numberStart = keyword + 9;
    const TBytesView text = ReadAt(numberStart, end.EndMark - numberStart);

    // The first line that holds anything gives the offset, as readers take the token after
    // the keyword; a number on a later line is the offset of another revision's section.
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        std::size_t lineEnd = lineStart;
        while (lineEnd < text.size() && text[lineEnd] != '\r' && text[lineEnd] != '\n' &&
               text[lineEnd] != '\0')
            ++lineEnd;
        const TBytesView line = text.substr(lineStart, lineEnd - lineStart);
        if (!Trim(Trim(line).substr(0, Trim(line).find('%'))).empty()) {
            end.Offset = StartXrefLineValue(line);
            break;
        }
        lineStart = lineEnd + 1;
    }
    return end;
}

std::int64_t TPDFXRefReader::HeaderStart(std::int64_t obj) const {
    // Back from " obj" over the generation, the blanks and the number: "12 0 obj".
    std::int64_t at = obj;
    const auto digitAt = [this](std::int64_t p) {
        return p >= 0 && IsPDFDigit(static_cast<unsigned char>(FFile[static_cast<std::size_t>(p)]));
    };
    const auto blankAt = [this](std::int64_t p) {
        return p >= 0 &&
               IsPDFWhitespace(static_cast<unsigned char>(FFile[static_cast<std::size_t>(p)]));
    };
    while (blankAt(at - 1)) --at;
    while (digitAt(at - 1)) --at;
    while (blankAt(at - 1)) --at;
    while (digitAt(at - 1)) --at;
    return at;
}

void TPDFXRefReader::ReportEntry(std::int32_t number, std::int32_t value, char kind,
                                 std::int32_t second) {
    if (OnEntry) OnEntry(number, value, kind, second);
}

void TPDFXRefReader::ReportSection(std::int64_t offset) {
    if (OnSection) OnSection(offset);
}

bool TPDFXRefReader::ReadSection(std::int64_t offset) {
    // The links are followed in the order a recursive reading would take: a section, then the
    // whole chain behind its "XRefStm", then the chain behind its "Prev". Only the sections
    // reached through "Prev" links from the first one decide the result.
    struct TPending {
        std::int64_t Offset;
        bool Counts;
    };
    std::vector<TPending> pending{{offset, true}};
    std::size_t followed = 0;
    bool result = true;
    while (!pending.empty()) {
        if (++followed > MaxSections) return false;
        const TPending link = pending.back();
        pending.pop_back();
        TLinks links;
        if (!ReadOneSection(link.Offset, links) && link.Counts) result = false;
        if (links.HasPrev) pending.push_back({links.Prev, link.Counts});
        if (links.HasXRefStm) pending.push_back({links.XRefStm, false});
    }
    return result;
}

bool TPDFXRefReader::ReadOneSection(std::int64_t offset, TLinks& links) {
    // A negative offset names no file position; reporting it would read as the failure of
    // another section.
    if (offset < 0) return false;
    // A link back to a section already read ends the chain with that section's result: its
    // entries and trailer were reported then, and failing here would refuse files whose only
    // oddity is a redundant link.
    if (const auto known = FReadOffsets.find(offset); known != FReadOffsets.end())
        return known->second;

    ReportSection(offset);
    bool ok = false;
    if (offset < Size()) {
        // Stated offsets are often a little off: look from 10 bytes before for the keyword.
        const std::int64_t windowStart = std::max<std::int64_t>(offset - LocateBefore, 0);
        const TBytesView window = ReadAt(windowStart, LocateLength);
        std::size_t xref = window.find("xref");
        const std::size_t txref = window.find("txref");
        const std::size_t obj = window.find(" obj");
        if (xref != TBytesView::npos && txref != TBytesView::npos && xref == txref + 1)
            xref = TBytesView::npos; // the tail of "startxref"

        bool table = false;
        std::int64_t body = -1;
        if (xref == TBytesView::npos && obj != TBytesView::npos) {
            body = windowStart + static_cast<std::int64_t>(obj) + 4;
        } else if (xref != TBytesView::npos && (obj == TBytesView::npos || xref < obj)) {
            body = windowStart + static_cast<std::int64_t>(xref) + 4;
            table = true;
        }

        if (body >= 0 && OnSectionMoved) {
            const std::int64_t found =
                table ? body - 4 : HeaderStart(windowStart + static_cast<std::int64_t>(obj));
            if (found != offset) OnSectionMoved(offset, found);
        }
        if (body >= 0) {
            if (const auto known = FReadBodies.find(body); known != FReadBodies.end()) {
                ok = known->second;
            } else {
                ok = table ? ReadTable(body, links) : ReadStream(body, links);
                FReadBodies.emplace(body, ok);
            }
        }
    }
    FReadOffsets.emplace(offset, ok);
    if (!ok) ReportSection(-offset);
    return ok;
}

bool TPDFXRefReader::ReadTable(std::int64_t position, TLinks& links) {
    const std::int64_t size = Size();
    const auto byteAt = [this](std::int64_t at) {
        return static_cast<unsigned char>(FFile[static_cast<std::size_t>(at)]);
    };
    const auto skipToDigit = [&](std::int64_t at) {
        while (at < size && !IsPDFDigit(byteAt(at))) ++at;
        return at;
    };
    const auto readDigits = [&](std::int64_t& at) {
        std::int64_t value = 0;
        while (at < size && IsPDFDigit(byteAt(at))) {
            const int digit = byteAt(at) - '0';
            value = value > (DigitsCap - digit) / 10 ? DigitsCap : value * 10 + digit;
            ++at;
        }
        return value;
    };

    // Subsections: a header "start count", then count entries. An entry is read as readers
    // read it: an offset, a generation and a kind separated by blanks, then any run of blanks
    // and line ends, so entries of 19 to 21 bytes (and some with fewer digits) all count;
    // comment lines between entries or subsections are passed over.
    const auto skipComments = [&](std::int64_t at) {
        for (;;) {
            while (at < size && (byteAt(at) == ' ' || byteAt(at) == '\r' || byteAt(at) == '\n' ||
                                 byteAt(at) == '\t'))
                ++at;
            if (at >= size || byteAt(at) != '%') return at;
            while (at < size && byteAt(at) != '\r' && byteAt(at) != '\n') ++at;
        }
    };
    const auto isSpace = [&](std::int64_t at) {
        return at < size && (byteAt(at) == ' ' || byteAt(at) == '\t');
    };
    for (;;) {
        position = skipComments(position);
        const TBytesView head = ReadAt(position, HeaderLength);
        if (head.find("trailer") != TBytesView::npos) break;
        std::int64_t at = skipToDigit(position);
        if (at >= size) break;
        const std::int64_t start = readDigits(at);
        at = skipToDigit(at + 1);
        if (at >= size) break;
        std::int64_t count = readDigits(at);
        if (start > Int32Max || count < 1) break;
        // Object numbers stay within 32 bits.
        count = std::min(count, Int32Max - start + 1);
        at = skipComments(at);

        std::int64_t i = 0;
        for (; i < count; ++i) {
            // offset, blanks, generation, blanks, kind: anything else ends the subsection.
            std::int64_t p = at;
            const std::int64_t offsetStart = p;
            const std::int64_t offset = readDigits(p);
            if (p == offsetStart || !isSpace(p)) break;
            while (isSpace(p)) ++p;
            const std::int64_t generationStart = p;
            const std::int64_t generation = readDigits(p);
            if (p == generationStart || !isSpace(p)) break;
            while (isSpace(p)) ++p;
            if (p >= size) break;
            const char kind = static_cast<char>(byteAt(p));
            if (kind != 'n' && kind != 'f') break;
            ++p;
            if (p < size && !IsBlank(byteAt(p))) break;
            // A field beyond 32 bits reads as 0, an offset no object has.
            ReportEntry(static_cast<std::int32_t>(start + i),
                        static_cast<std::int32_t>(offset > Int32Max ? 0 : offset), kind,
                        static_cast<std::int32_t>(generation > Int32Max ? 0 : generation));
            at = skipComments(p);
        }
        position = at;
        // A subsection none of whose entries could be read ends the table.
        if (i == 0) break;
    }

    const std::size_t keyword = FFile.find("trailer", static_cast<std::size_t>(position));
    if (keyword == TBytesView::npos) return false;
    // Most trailers fit the first window; a longer one (a long /ID, a direct /Info) is read
    // again in a window four times as long, while the dictionary runs to the window's end
    // and the budget for long trailers lasts.
    TPDFStructure scratch;
    const TPDFDictionary* trailer = nullptr;
    for (std::int64_t length = TrailerLength;; length *= 4) {
        const TBytesView text = ReadAt(static_cast<std::int64_t>(keyword), length).substr(7);
        const bool whole = length >= MaxTrailerLength || length > FLongTrailerBytes ||
                           text.size() + 7 < static_cast<std::size_t>(length);
        if (length > TrailerLength) FLongTrailerBytes -= length;
        if (text.find("<<") != TBytesView::npos && text.find(">>") != TBytesView::npos) {
            const TPDFParseResult parsed = scratch.ParseObject(text);
            trailer = parsed.Object->As<TPDFDictionary>();
            if (trailer && (parsed.Consumed < text.size() || whole)) break;
            trailer = nullptr;
        }
        if (whole) break;
    }
    if (!trailer) return false;
    if (OnTrailer) OnTrailer(trailer->WriteText());

    if (const TPDFObject* stm = trailer->GetValue("XRefStm", false); IsNumber(stm)) {
        links.HasXRefStm = true;
        links.XRefStm = IntegerOrZero(stm);
    }
    if (const TPDFObject* prev = trailer->GetValue("Prev", false); IsNumber(prev)) {
        links.HasPrev = true;
        links.Prev = IntegerOrZero(prev);
    }
    return true;
}

bool TPDFXRefReader::ReadStream(std::int64_t position, TLinks& links) {
    // The window holding the dictionary grows in fixed steps until it reaches past a "stream"
    // that follows an "/Index" array, or the end of the file. Finding that point once gives
    // the same window as growing and searching step by step.
    const TBytesView rest = ReadAt(position, Size() - position);
    std::size_t windowLength = rest.size();
    if (const std::int64_t reach = EndOfIndexedDictionary(position); reach >= 0) {
        const std::size_t step = static_cast<std::size_t>(StreamDictionaryStep);
        const auto length = static_cast<std::size_t>(reach - position);
        windowLength = std::min(windowLength, (length + step - 1) / step * step);
    }
    const TBytesView window = rest.substr(0, windowLength);

    TPDFStructure scratch;
    const TPDFParseResult parsed = scratch.ParseObject(window);
    TPDFDictionary* dictionary = parsed.Object->As<TPDFDictionary>();
    if (!dictionary || dictionary->TypeName() != "XRef" ||
        !IsNumber(dictionary->GetValue("Size", false)))
        return false;

    // Subsections as (first number, count).
    std::vector<std::pair<std::int64_t, std::int64_t>> subsections;
    if (const auto* index = dictionary->GetValue("Index", false); index && index->As<TPDFArray>()) {
        const auto* items = index->As<TPDFArray>();
        for (std::size_t i = 0; i + 1 < items->Count(); i += 2)
            subsections.emplace_back(IntegerOrZero(items->ItemAt(i)),
                                     IntegerOrZero(items->ItemAt(i + 1)));
    } else {
        subsections.emplace_back(0, IntegerOrZero(dictionary->GetValue("Size", false)));
    }
    const std::int64_t prev = IntegerOrZero(dictionary->GetValue("Prev", false));

    // Field widths; widths that no 64-bit field can hold, or rows of no bytes, give no entries.
    std::array<std::int64_t, 3> widths{};
    bool widthsUsable = false;
    if (const auto* w = dictionary->GetValue("W", false); w && w->As<TPDFArray>()) {
        const auto* items = w->As<TPDFArray>();
        if (items->Count() >= 3) {
            for (std::size_t i = 0; i < 3; ++i) widths[i] = IntegerOrZero(items->ItemAt(i));
            widthsUsable = std::all_of(widths.begin(), widths.end(), [](std::int64_t width) {
                return width >= 0 && width <= MaxFieldWidth;
            });
            widthsUsable = widthsUsable && widths[0] + widths[1] + widths[2] > 0;
        }
    }

    // The data: Length bytes after "stream" and its line end; Length must be direct.
    TBytes decoded;
    bool haveData = false;
    std::size_t keyword = TBytesView::npos;
    if (widthsUsable) {
        const std::int64_t found =
            FindForward("stream", position + static_cast<std::int64_t>(parsed.Consumed));
        if (found >= 0 && found - position + 6 <= static_cast<std::int64_t>(window.size()))
            keyword = static_cast<std::size_t>(found - position);
    }
    const auto* length = dictionary->GetValue("Length", false);
    if (keyword != TBytesView::npos && IsNumber(length)) {
        std::int64_t at = position + static_cast<std::int64_t>(keyword) + 6;
        while (at < Size()) {
            const auto c = static_cast<unsigned char>(FFile[static_cast<std::size_t>(at)]);
            if (c != 0x00 && c != 0x09 && c != 0x0C && c != 0x20) break;
            ++at;
        }
        const TBytesView lineEnd = ReadAt(at, 2);
        std::int64_t dataStart = -1;
        if (lineEnd.substr(0, 2) == "\r\n") {
            dataStart = at + 2;
        } else if (!lineEnd.empty() && (lineEnd[0] == '\r' || lineEnd[0] == '\n')) {
            dataStart = at + 1;
        }
        if (dataStart >= 0) {
            TPDFStream* stream = scratch.NewStream(TBytesView(), false);
            stream->ReplaceDictionary(dictionary);
            stream->SetStoredDataView(ReadAt(dataStart, IntegerOrZero(length)));
            decoded = stream->DecodedData();
            haveData = true;
        }
    }

    if (haveData) {
        // Entries are read while whole rows remain; a count beyond the data reports nothing
        // more, so an absurd "Size" or "Index" costs no more than the data itself.
        const std::size_t row = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
        std::size_t at = 0;
        bool exhausted = false;
        for (const auto& [first, count] : subsections) {
            for (std::int64_t i = 0; i < count; ++i) {
                if (decoded.size() - at < row) {
                    exhausted = true;
                    break;
                }
                const std::int32_t type = widths[0] == 0 ? 1 : ReadField(decoded, at, widths[0]);
                const std::int32_t field2 = ReadField(decoded, at, widths[1]);
                const std::int32_t field3 = ReadField(decoded, at, widths[2]);
                // Numbers outside 0..2^31-1 name no object; their rows are passed over.
                if (first > Int32Max || first + i < 0 || first + i > Int32Max) continue;
                const auto number = static_cast<std::int32_t>(first + i);
                switch (type) {
                case 0:
                    ReportEntry(number, field2, 'f', field3);
                    break;
                case 1:
                    ReportEntry(number, field2, 'n', field3);
                    break;
                case 2:
                    ReportEntry(number, field2, 'c', field3);
                    break;
                default:
                    ReportEntry(number, 0, ' ', 0);
                    break;
                }
            }
            if (exhausted) break;
        }
    }

    if (OnTrailer) OnTrailer(dictionary->WriteText());
    if (prev >= 1) {
        links.HasPrev = true;
        links.Prev = prev;
    }
    return true;
}

} // namespace vellix
