// Cross-reference reader: finds the offset after the last "startxref", reads the section there
// (a classic "xref" table with its trailer, or a cross-reference stream) and follows the chain
// of older sections through "XRefStm" and "Prev". Nothing read is kept: every entry, trailer
// and section offset is handed at once to the handlers of the document, newest first.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

namespace vellix {

class TPDFXRefReader {
public:
    // One cross-reference entry. kind is 'n' (value = file offset, second = generation), 'f'
    // (free: value = next free number or stream field 2, second = generation or field 3), 'c'
    // (value = number of the object stream, second = index in it), ' ' (a stream entry of an
    // unknown type, values 0), or for a table whatever byte stands in its type position.
    using TEntryHandler = std::function<void(std::int32_t number, std::int32_t value, char kind,
                                             std::int32_t second)>;
    // The trailer dictionary of a section as WriteText gives it (for a cross-reference stream,
    // the stream's own dictionary).
    using TTrailerHandler = std::function<void(TBytesView text)>;
    // A section's offset before the section is read; its negation when the section failed.
    using TSectionHandler = std::function<void(std::int64_t offset)>;

    // Most links (the first section, every "Prev" and "XRefStm") one ReadSection follows; a
    // chain longer than this is not read further and the read fails.
    static constexpr std::size_t MaxSections = 10000;

    // The reader works on the file bytes held by the document; they must outlive it.
    explicit TPDFXRefReader(TBytesView file) : FFile(file) {}

    TEntryHandler OnEntry;
    TTrailerHandler OnTrailer;
    TSectionHandler OnSection;
    // Told when a section was found a few bytes from the offset that named it.
    std::function<void(std::int64_t stated, std::int64_t found)> OnSectionMoved;
    // Told about stretches of the file a backward search has passed over (may be empty).
    std::function<void(TBytesView passed)> OnPassed;

    // Where the file's end mark ("%%EOF") starts, or -1 when there is none.
    std::int64_t FindEndMark() const;
    // What the end of the file tells, found in one pass: the end mark (-1: none), the last
    // "startxref" before it (-1: none, or more than a kilobyte before it), and the offset on
    // the first line after that keyword (0: none usable).
    struct TFileEnd {
        std::int64_t EndMark = -1;
        std::int64_t Keyword = -1;
        std::int64_t Offset = 0;
    };
    TFileEnd LocateStartXref() const;
    std::int64_t FindStartXref() const { return LocateStartXref().Offset; }

    // Reads the section at offset and everything its "XRefStm" and "Prev" links lead to. True
    // when that section and every section of its "Prev" chain were read; a failed "XRefStm"
    // section does not count. A link to a section this reader has already read ends the chain
    // there with that section's earlier result.
    bool ReadSection(std::int64_t offset);

    // The file bytes from position (negative counts as 0), at most count of them, never past
    // the end of the file; empty when nothing remains.
    TBytesView ReadAt(std::int64_t position, std::int64_t count) const;

private:
    // Where one section leads (a table's "Prev" is followed even when it is 0).
    struct TLinks {
        bool HasPrev = false;
        std::int64_t Prev = 0;
        bool HasXRefStm = false;
        std::int64_t XRefStm = 0;
    };

    std::int64_t Size() const { return static_cast<std::int64_t>(FFile.size()); }
    // Position of the last occurrence of pattern that ends at or before end; -1 when there
    // is none.
    std::int64_t FindLastBefore(TBytesView pattern, std::int64_t end) const;
    // Reads one section without following its links; fills links when it succeeds.
    bool ReadOneSection(std::int64_t offset, TLinks& links);
    bool ReadTable(std::int64_t position, TLinks& links);
    bool ReadStream(std::int64_t position, TLinks& links);
    // Position of the first occurrence of mark at or after from, or -1. A hostile chain of
    // thousands of stream sections would otherwise search the rest of the file again for
    // each one; remembered searches make the total work about one pass per mark.
    std::int64_t FindForward(TBytesView mark, std::int64_t from);
    // The end of the first "stream" that follows "<<", "/Index", "[" and "]" in this order,
    // searched from from, or -1. The window around a stream dictionary must reach this far.
    std::int64_t EndOfIndexedDictionary(std::int64_t from);
    // Where the header "N G obj" whose " obj" is at obj starts.
    std::int64_t HeaderStart(std::int64_t obj) const;
    void ReportEntry(std::int32_t number, std::int32_t value, char kind, std::int32_t second);
    void ReportSection(std::int64_t offset);

    TBytesView FFile;
    // Results of the sections already read, by the offset asked for and by the position of
    // the section's body (several lenient offsets may find the same section).
    std::unordered_map<std::int64_t, bool> FReadOffsets;
    std::unordered_map<std::int64_t, bool> FReadBodies;
    // Searches made by FindForward, per mark: start -> first occurrence at or after it (-1:
    // none up to the end of the file).
    std::map<TBytes, std::map<std::int64_t, std::int64_t>> FSearches;
    // Bytes that trailers longer than the usual window may still be read from: a hostile
    // chain of sections with unclosed trailers costs no more than this.
    std::int64_t FLongTrailerBytes = std::int64_t{16} << 20;
};

} // namespace vellix
