// The bytes of a loaded file. Small files are read into a buffer; large ones are mapped
// read-only, so that their stream data is never copied into memory and the pages of data
// already written out can be handed back to the system during a save.
#pragma once

#include "pdf/document/VellixMappedFault.h"
#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>

namespace vellix {

class TPDFFileBytes {
public:
    // Files from this size on are mapped rather than read.
    static constexpr std::size_t MapThreshold = std::size_t{1} << 20;

    TPDFFileBytes() = default;
    TPDFFileBytes(const TPDFFileBytes&) = delete;
    TPDFFileBytes& operator=(const TPDFFileBytes&) = delete;
    ~TPDFFileBytes();

    // Takes bytes held in memory.
    void Assign(TBytes bytes);
    // Maps size bytes of the open file fd (which may be closed afterwards); false, changing
    // nothing, when the system refuses.
    bool Map(int fd, std::size_t size);
    // Forgets everything held.
    void Clear();
    // Forgets the first count bytes: the file is taken to begin after them.
    void DropPrefix(std::size_t count);

    TBytesView View() const { return FView; }
    std::size_t size() const { return FView.size(); }
    bool empty() const { return FView.empty(); }
    bool IsMapped() const { return FMap != nullptr; }
    // Whether the mapped file changed since it was mapped (another program truncated it, or
    // wrote to it in place, which its size or modification time tell): what was read of it
    // since cannot be trusted. A read of the mapping past a new end says so through the fault
    // guard; a system call handed such bytes fails on its own, and the file's size tells why.
    bool Changed() const;

    // Lets the system take back the memory pages lying wholly inside range, a part of
    // View() that is not needed for a while; reading it later reads the file again. Does
    // nothing for bytes held in a buffer or for a range elsewhere.
    void Release(TBytesView range) const;
    // Notes a part of View() that a pass through the file (a save) has read and is done
    // with. Once ReleaseStep bytes are noted, the pages of the stretch they span go back to
    // the system, and every FullReleaseStep bytes all the mapped pages do (those read out of
    // order too), so that the memory of the pass does not grow with the file. A page read
    // again afterwards comes back from the file (usually from the system's cache).
    void Finished(TBytesView range);
    // Copies range, a part of View(), to `to` (range.size() bytes). The bytes of a mapped
    // file are read with a system call instead of through the mapping, which maps none of
    // the file's pages into the process: the system maps a whole large cached page (up to
    // megabytes) at one touch. A read the system cuts short (the file shrank, say) copies
    // through the mapping, whose fault guard then tells.
    void CopyOut(TBytesView range, char* to) const;
    // Lets every page of the mapping go (after a load, say, whose reading of the
    // cross-reference data touched pages that a save does not need).
    void ReleaseAll() const { Release(FView); }
    // Lets every page from the start of the mapping to the end of range go: what a pass
    // through the file left behind it. A touch may map a whole large cached page around it,
    // reaching back into data already released, and such pages would otherwise stay until
    // a full release; after a large stream they go at once.
    void ReleaseThrough(TBytesView range) const;
    // Stream data from this size on is followed by ReleaseThrough.
    static constexpr std::size_t LargeData = std::size_t{256} << 10;
    static constexpr std::size_t ReleaseStep = std::size_t{1} << 20;
    static constexpr std::size_t FullReleaseStep = std::size_t{32} << 20;

private:
    TBytes FOwned;
    void* FMap = nullptr;
    std::size_t FMapSize = 0;
    TBytesView FView;
    TMappedFaultGuard FFaults;
    int FFile = -1; // the mapped file, kept open to see its size and modification time
    std::int64_t FModifiedSeconds = 0;
    std::int64_t FModifiedNanoseconds = 0;
    // What Finished noted since the last release: the stretch it spans and the bytes in it,
    // and the bytes noted since all pages last went.
    const char* FSpanFrom = nullptr;
    const char* FSpanTo = nullptr;
    std::size_t FSpanBytes = 0;
    std::size_t FBytesSinceFullRelease = 0;
};

} // namespace vellix
