// The page tree of a document: page count, page lookup by number, and preparation of the
// selected page's content streams (which ends them with an empty stream of this library).
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellix {

class TPDFPageTree {
public:
    // The key and name value that mark a content stream as this library's own.
    static constexpr TBytesView ContentMarkerKey = "LC";
    static constexpr TBytesView ContentMarkerName = "Tavo";
    // A marker stream holding more stored bytes than this is not reused: selecting the page
    // appends a fresh empty one, so whatever is added next starts in a small stream.
    static constexpr std::size_t MarkerStreamReuseLimit = 500000;
    // Page trees in real files are a few levels deep. A deeper chain of "Pages" nodes only
    // comes from a damaged or hostile file; past this depth a node is skipped like one
    // without "Kids", which bounds the work and memory of a lookup.
    static constexpr std::size_t MaxPageTreeDepth = 256;
    // Kids naming no object get an empty page in their place up to this many: a tree of
    // thousands of them is no document readers show.
    static constexpr std::size_t MaxStandInPages = 64;

    // With a root ("Pages" dictionary of the catalog) page 1 is selected at once unless
    // selectFirst is false; without one the tree is empty and no page is current.
    explicit TPDFPageTree(TPDFDictionary* root, bool selectFirst = true);
    TPDFPageTree(const TPDFPageTree&) = delete;
    TPDFPageTree& operator=(const TPDFPageTree&) = delete;

    TPDFDictionary* Root() const { return FRoot; }

    // The root's "Count" as stated (the tree is not walked), clamped to [0, INT32_MAX]; 0
    // without a root or without a numeric count.
    std::int32_t PageCount();
    // The page dictionary of page n (1-based), or nullptr. Whole subtrees before the page
    // are skipped by their "Count".
    TPDFDictionary* FindPage(std::int32_t n);
    // Makes page n current and prepares its content streams. An n outside 1..PageCount()
    // selects the current page again.
    void SelectPage(std::int32_t n);

    // The page selected last (0 when none was ever selected) and its dictionary.
    std::int32_t CurrentPageNumber() const { return FCurrentPageNumber; }
    TPDFDictionary* CurrentPage() const { return FCurrentPage; }
    // The "Pages" node under which the last lookup found its page (the root for a flat one).
    TPDFDictionary* CurrentParent() const { return FCurrentParent; }
    // The current page's content streams in "Contents" order, once prepared.
    const std::vector<TPDFStream*>& ContentStreams() const { return FContentStreams; }
    bool Prepared() const { return FPrepared; }

    // Takes out of the tree the damage readers pass over, so that a copy shows what they show
    // without carrying the damage: a kid that leads back to a node on its way from the root (a
    // loop) is dropped; a kid that names no object, when standsIn(number) allows it, becomes
    // a new empty page (readers show a blank page there; standsIn is asked first, so that the
    // document numbers the new page above the missing one); a leaf typed otherwise than /Page
    // is typed /Page, as readers take it. rootNumber is the root's object number (0 when it is
    // direct). Returns what was mended, one text per change.
    // release(number) is told of each object the walk has done with and did not change, so
    // that the document may let it go at once.
    std::vector<std::string> MendDamage(std::int32_t rootNumber,
                                        const std::function<bool(std::int32_t)>& standsIn,
                                        const std::function<void(std::int32_t)>& release = {});

    // True when stream carries this library's content marker.
    static bool IsOwnContentStream(const TPDFStream& stream);

private:
    // Walks kids (the root's "Kids") for page n; the root counts as already on the path.
    TPDFDictionary* WalkKids(TPDFArray* kids, std::int32_t n);
    // Makes a new empty stream (marked with the content marker when marked is set) a new
    // indirect object; returns it and sets ref to a new reference naming it. Returns nullptr
    // when the structure offers no way to add indirect objects.
    TPDFStream* NewEmptyStream(bool marked, TPDFIndRef*& ref);
    // Ends contents with an own marker stream when needed and collects the content streams.
    bool PrepareContents(TPDFArray& contents);
    // MendDamage below node (object nodeNumber), whose ancestors are path.
    void MendNode(TPDFDictionary& node, std::int32_t nodeNumber,
                  std::vector<const TPDFDictionary*>& path,
                  const std::function<bool(std::int32_t)>& standsIn,
                  const std::function<void(std::int32_t)>& release,
                  std::vector<std::string>& mended);
    // Sets the cache's page range, dropping entries beyond it.
    void SetCacheLength(std::int32_t length);

    TPDFDictionary* FRoot;
    TPDFStructure* FStructure;
    std::int32_t FCurrentPageNumber = 0;
    TPDFDictionary* FCurrentPage = nullptr;
    TPDFDictionary* FCurrentParent;
    // Pages found so far by index (page number - 1). A file may claim billions of pages, so
    // only the indices actually looked up are stored; FCacheLength is the page count read
    // last, and SelectPage uses an entry only below it.
    std::unordered_map<std::int32_t, TPDFDictionary*> FPageCache;
    std::int32_t FCacheLength = 0;
    std::vector<TPDFStream*> FContentStreams;
    bool FPrepared = false;
    // Empty pages MendDamage put in place of kids naming no object.
    std::size_t FStandIns = 0;
    // The objects MendDamage changed (nodes, their Kids arrays, retyped leaves); every other
    // object it read may be let go again.
    std::vector<std::int32_t> FMendedObjects;
};

} // namespace vellix
