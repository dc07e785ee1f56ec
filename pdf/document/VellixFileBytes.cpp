/*
 * Holds a loaded file's bytes, either in an owned buffer or in a private read-only mapping, and
 * FView is the window that callers read through in both cases. Map keeps a duplicate descriptor
 * and the file's modification time, so Changed can compare them with fresh facts and with the
 * fault guard's record. During a save, Finished gathers the spans already read and hands their
 * pages back in steps, with an occasional full release. Clear resets all of this state and runs
 * before any new contents are taken.
 */
#include "pdf/document/VellixFileBytes.h"

#include "pdf/objects/VellixExtra.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vellix {

TPDFFileBytes::~TPDFFileBytes() {
    Clear();
}

void TPDFFileBytes::Assign(TBytes bytes) {
    Clear();
    FOwned = std::move(bytes);
    FView = FOwned;
}

#ifdef _WIN32

// Windows: a mapped file cannot be replaced or removed while the mapping lives, and a source
// encrypted in place must be replaced; files are read into memory instead.
bool TPDFFileBytes::Map(int, std::size_t) {
    return false;
}

#else

bool TPDFFileBytes::Map(int fd, std::size_t size) {
    // A zero-length mapping is refused, so an empty file returns false and the caller must read it
    // some other way.
    if (size == 0) return false;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return false;
    // Clear runs only after mmap succeeds, so a refused mapping leaves the current contents
    // untouched.
    Clear();
    FMap = map;
    FMapSize = size;
    FView = TBytesView(static_cast<const char*>(map), size);
    FFaults.Register(map, size);
    // The duplicate lets the caller close fd. If duplication or FileFactsOf fails, the stored
    // times stay zero and Changed can report only faults.
    FFile = DuplicateFile(fd);
    if (const auto facts = FFile >= 0 ? FileFactsOf(FFile) : std::nullopt) {
        FModifiedSeconds = facts->ModifiedSeconds;
        FModifiedNanoseconds = facts->ModifiedNanoseconds;
    }
    return true;
}

#endif

void TPDFFileBytes::Clear() {
    FFaults.Unregister();
    if (FFile >= 0) CloseFile(FFile);
    FFile = -1;
#ifndef _WIN32
    if (FMap) ::munmap(FMap, FMapSize);
#endif
    FMap = nullptr;
    FMapSize = 0;
    FOwned.clear();
    FOwned.shrink_to_fit();
    FView = {};
    FSpanFrom = FSpanTo = nullptr;
    FSpanBytes = FBytesSinceFullRelease = 0;
    FModifiedSeconds = FModifiedNanoseconds = 0;
}

bool TPDFFileBytes::Changed() const {
    // A fault from reading past a shrunken end counts as a change, even when the file's facts
    // cannot be read.
    if (FFaults.Faulted()) return true;
    const auto facts = FFile >= 0 ? FileFactsOf(FFile) : std::nullopt;
    return facts && (facts->Size != FMapSize || facts->ModifiedSeconds != FModifiedSeconds ||
                     facts->ModifiedNanoseconds != FModifiedNanoseconds);
}

void TPDFFileBytes::DropPrefix(std::size_t count) {
    FView.remove_prefix(std::min(count, FView.size()));
}

void TPDFFileBytes::Release(TBytesView range) const {
    if (!FMap || range.empty()) return;
    const auto base = reinterpret_cast<std::uintptr_t>(FMap);
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    const std::uintptr_t last = first + range.size();
    if (first < base || last > base + FMapSize) return;
#ifdef _WIN32
    constexpr std::uintptr_t page = 4096;
#else
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
#endif
    // Only whole pages inside the range are dropped: with 4096-byte pages, addresses 5000 to 13000
    // round to 8192 through 12288, one page.
    const std::uintptr_t from = (first + page - 1) / page * page;
    const std::uintptr_t to = last / page * page;
    if (from >= to) return;
#ifndef _WIN32
    // The mapping is private and never written, so dropped pages are read from the file
    // again when touched.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
}

void TPDFFileBytes::ReleaseThrough(TBytesView range) const {
    const char* start = FView.data();
    // The release starts at FView's start, which after DropPrefix may lie past the start of the
    // mapping.
    if (!FMap || range.data() < start || range.data() + range.size() > start + FView.size()) return;
    Release(TBytesView(start, static_cast<std::size_t>(range.data() + range.size() - start)));
}

void TPDFFileBytes::CopyOut(TBytesView range, char* to) const {
    const auto base = reinterpret_cast<std::uintptr_t>(FMap);
    const auto first = reinterpret_cast<std::uintptr_t>(range.data());
    // The offset is bounded first, so that the remaining-size subtraction cannot wrap.
    if (FMap && FFile >= 0 && first >= base && first - base <= FMapSize &&
        range.size() <= FMapSize - (first - base)) {
        std::size_t done = 0;
        while (done < range.size()) {
            const std::int64_t got = ReadFromFileAt(FFile, to + done, range.size() - done,
                                                    static_cast<std::int64_t>(first - base + done));
            // Interrupted reads are retried. Any other failure, or the end of the file, falls
            // through to copying via the mapping.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        if (done == range.size()) return;
    }
    std::copy(range.begin(), range.end(), to);
}

void TPDFFileBytes::Finished(TBytesView range) {
    if (!FMap || range.empty()) return;
    const char* from = range.data();
    const char* to = from + range.size();
    // A zero byte count marks an empty span, so the first range sets new bounds instead of
    // widening stale ones.
    if (FSpanBytes == 0) {
        FSpanFrom = from;
        FSpanTo = to;
    } else {
        FSpanFrom = std::min(FSpanFrom, from);
        FSpanTo = std::max(FSpanTo, to);
    }
    FSpanBytes += range.size();
    FBytesSinceFullRelease += range.size();
    // After 32 MiB are noted, every mapped page goes and both counters restart. Otherwise each 1
    // MiB releases the span's bounding stretch, gaps included.
    if (FBytesSinceFullRelease >= FullReleaseStep) {
        ReleaseAll();
        FSpanBytes = FBytesSinceFullRelease = 0;
    } else if (FSpanBytes >= ReleaseStep) {
        Release(TBytesView(FSpanFrom, static_cast<std::size_t>(FSpanTo - FSpanFrom)));
        FSpanBytes = 0;
    }
}

} // namespace vellix
