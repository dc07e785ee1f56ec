// One pass over the bytes of a damaged file for what reconstruction needs: every "N G obj"
// header (with where its object ends and what kind of stream it is) and every "trailer"
// keyword. The pass is linear in the file size: each keyword is searched with memchr, every
// search only moves forward, and stream data is skipped so that its bytes cannot pose as
// headers.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vellix {

struct TPDFScannedObject {
    std::int32_t Number = 0;
    std::int32_t Generation = 0;
    // Where the object number starts.
    std::int64_t Offset = 0;
    // Just past its "endobj" (or, for a stream, its "endstream"); -1 when the object has
    // no end before the file's end.
    std::int64_t End = -1;
    bool Stream = false;
    bool ObjectStream = false;         // a stream whose dictionary names /ObjStm
    bool CrossReferenceStream = false; // a stream whose dictionary names /XRef
    bool MaybeCatalog = false;         // a plain object whose text holds "/Catalog"
};

struct TPDFFileScan {
    // Every header in file order; a number may appear several times (incremental updates).
    std::vector<TPDFScannedObject> Objects;
    // The position just after each "trailer" keyword, ascending.
    std::vector<std::int64_t> Trailers;
};

// Told about stretches of the file the scan has passed, so that the pages of a mapped file
// can be handed back while a large file is scanned.
using TPDFScanRelease = std::function<void(TBytesView passed)>;

// Position of the first occurrence of mark in file at or after from, or -1; memchr-driven.
std::int64_t FindBytes(TBytesView file, TBytesView mark, std::int64_t from);

// Scans the whole file once. release may be empty.
TPDFFileScan ScanFile(TBytesView file, const TPDFScanRelease& release = {});

} // namespace vellix
