// The page tree: count, lookup by number and preparation of the selected page's content
// streams.
#include "pdf/document/VellixPageTree.h"

#include <algorithm>
#include <limits>

namespace vellix {

namespace {

// Sums of subtree counts taken from a file may be anything; they saturate instead of
// wrapping so that a hostile "Count" cannot make a later page look earlier.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

} // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* root, bool selectFirst)
    : FRoot(root), FStructure(root ? &root->Owner() : nullptr), FCurrentParent(root) {
    if (FRoot && selectFirst) SelectPage(1);
}

bool TPDFPageTree::IsOwnContentStream(const TPDFStream& stream) {
    const TPDFObject* value = stream.Dictionary()->GetValue(ContentMarkerKey, false);
    const auto* name = value ? value->As<TPDFName>() : nullptr;
    return name && name->Value() == ContentMarkerName;
}

void TPDFPageTree::SetCacheLength(std::int32_t length) {
    if (length < FCacheLength) {
        std::erase_if(FPageCache, [length](const auto& entry) { return entry.first >= length; });
    }
    FCacheLength = length;
}

std::int32_t TPDFPageTree::PageCount() {
    const std::int64_t stated = FRoot ? FRoot->GetInteger("Count", 0) : 0;
    const auto count = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(stated, 0, std::numeric_limits<std::int32_t>::max()));
    SetCacheLength(count);
    return count;
}

TPDFDictionary* TPDFPageTree::FindPage(std::int32_t n) {
    const std::int32_t pageCount = PageCount();
    if (n < 1 || n > pageCount) return nullptr;
    FCurrentParent = FRoot;
    TPDFDictionary* page = nullptr;
    if (auto* kids = ResolvedAs<TPDFArray>(FRoot->GetValue("Kids", false))) {
        // A flat tree holds one reference per page: the page is read directly. When that
        // item is not a page after all (a subtree among the pages), the walk below finds it.
        if (kids->Count() == static_cast<std::size_t>(pageCount)) {
            TPDFObject* item = kids->ItemAt(static_cast<std::size_t>(n - 1));
            if (item && item->As<TPDFIndRef>()) {
                auto* candidate = ResolvedAs<TPDFDictionary>(item);
                if (candidate && candidate->TypeName() == "Page") page = candidate;
            }
        }
        if (!page) page = WalkKids(kids, n);
    }
    if (page) {
        FPageCache[n - 1] = page;
    } else {
        FPageCache.erase(n - 1);
    }
    return page;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFArray* kids, std::int32_t n) {
    // Entering a subtree ends the walk of the current level (the page lies inside it or
    // nowhere), so the walk is a loop over one array at a time. The nodes entered so far
    // are remembered: a "Kids" entry leading back to one of them is a loop and is skipped.
    std::vector<const TPDFDictionary*> path{FRoot};
    std::int64_t passed = 0; // pages before the current position
    std::size_t index = 0;
    while (index < kids->Count()) {
        TPDFObject* item = kids->ItemAt(index++);
        if (!item || !item->As<TPDFIndRef>()) continue;
        auto* node = ResolvedAs<TPDFDictionary>(item);
        if (!node) continue;
        TBytes kind = node->TypeName();
        if (kind.empty() && node->GetValue("Kids", false)) kind = "Pages";

        if (kind == "Pages") {
            const std::int64_t after = SaturatingAdd(passed, node->GetInteger("Count", 0));
            if (after < n) {
                passed = after; // the page lies after this subtree
                continue;
            }
            auto* subKids = ResolvedAs<TPDFArray>(node->GetValue("Kids", false));
            const bool onPath = std::find(path.begin(), path.end(), node) != path.end();
            if (!subKids || onPath || path.size() >= MaxPageTreeDepth) continue;
            FCurrentParent = node;
            path.push_back(node);
            kids = subKids;
            index = 0;
        } else if (kind == "Page") {
            if (passed + 1 == n) return node;
            ++passed;
        }
    }
    return nullptr;
}

std::vector<std::string>
TPDFPageTree::MendDamage(std::int32_t rootNumber, const std::function<bool(std::int32_t)>& standsIn,
                         const std::function<void(std::int32_t)>& release) {
    std::vector<std::string> mended;
    if (!FRoot || !FStructure) return mended;
    std::vector<const TPDFDictionary*> path;
    MendNode(*FRoot, rootNumber, path, standsIn, release, mended);
    FPageCache.clear();
    return mended;
}

void TPDFPageTree::MendNode(TPDFDictionary& node, std::int32_t nodeNumber,
                            std::vector<const TPDFDictionary*>& path,
                            const std::function<bool(std::int32_t)>& standsIn,
                            const std::function<void(std::int32_t)>& release,
                            std::vector<std::string>& mended) {
    auto* kids = ResolvedAs<TPDFArray>(node.GetValue("Kids", false));
    if (!kids || path.size() >= MaxPageTreeDepth) return;
    // A change of this node's kids changes the node, or the array object it names.
    const auto noteNodeChanged = [&] {
        FMendedObjects.push_back(nodeNumber);
        if (const auto* ref = node.GetValue("Kids", false)->As<TPDFIndRef>())
            FMendedObjects.push_back(ref->ObjectNumber());
    };
    path.push_back(&node);
    const std::string where = "object " + std::to_string(nodeNumber);
    std::vector<std::size_t> loops;
    for (std::size_t i = 0; i < kids->Count(); ++i) {
        auto* ref = kids->ItemAt(i) ? kids->ItemAt(i)->As<TPDFIndRef>() : nullptr;
        if (!ref) continue;
        const std::int32_t number = ref->ObjectNumber();
        TPDFObject* value = Resolved(ref);
        auto* kid = value ? value->As<TPDFDictionary>() : nullptr;
        if (!kid) {
            if ((value && value->Kind() != TPDFObjectKind::Null) || !standsIn(number) ||
                !FStructure->OnNewIndirectObject || nodeNumber <= 0 || FStandIns >= MaxStandInPages)
                continue;
            TPDFDictionary* page = FStructure->NewDictionary();
            page->SetValue("Type", FStructure->SharedName("Page"));
            page->SetValue("Parent", FStructure->NewReference(nodeNumber, 0));
            const auto [made, generation] = FStructure->OnNewIndirectObject(page);
            ++FStandIns;
            noteNodeChanged();
            kids->ReplaceItem(i, FStructure->NewReference(made, generation));
            mended.push_back("kid " + std::to_string(i + 1) + " of the page tree's " + where +
                             " names object " + std::to_string(number) +
                             ", which is not in the file; an empty page stands in for it");
            continue;
        }
        if (std::find(path.begin(), path.end(), kid) != path.end()) {
            loops.push_back(i);
            mended.push_back("kid " + std::to_string(i + 1) + " of the page tree's " + where +
                             " leads back to object " + std::to_string(number) +
                             "; the loop was dropped");
            continue;
        }
        if (ResolvedAs<TPDFArray>(kid->GetValue("Kids", false))) {
            MendNode(*kid, number, path, standsIn, release, mended);
        } else if (const TBytes type = kid->TypeName(); type != "Page" && type != "Pages") {
            kid->SetValue("Type", FStructure->SharedName("Page"));
            FMendedObjects.push_back(number);
            mended.push_back("object " + std::to_string(number) +
                             " is a leaf of the page tree not typed /Page; it was typed /Page");
            continue;
        }
        // Done with this kid (and below it): unless it was changed, it may go.
        if (release &&
            std::find(FMendedObjects.begin(), FMendedObjects.end(), number) == FMendedObjects.end())
            release(number);
    }
    path.pop_back();
    if (loops.empty()) return;
    noteNodeChanged();
    // The array is written anew without the loops: the node's Kids becomes a direct array of
    // new references (the items of the old one stay its own).
    TPDFArray* kept = FStructure->NewArray();
    for (std::size_t i = 0; i < kids->Count(); ++i) {
        if (std::find(loops.begin(), loops.end(), i) != loops.end()) continue;
        const TPDFObject* item = kids->ItemAt(i);
        const auto* ref = item ? item->As<TPDFIndRef>() : nullptr;
        kept->Add(ref ? static_cast<TPDFObject*>(
                            FStructure->NewReference(ref->ObjectNumber(), ref->Generation()))
                      : FStructure->ParseText(item ? item->WriteText() : TBytes("null")));
    }
    node.SetValue("Kids", kept);
}

void TPDFPageTree::SelectPage(std::int32_t n) {
    if (n < 1 || n > PageCount()) n = FCurrentPageNumber;
    FPrepared = false;
    TPDFDictionary* page = nullptr;
    // The last page is always looked up afresh: the cache serves numbers below the count.
    if (n < FCacheLength) {
        const auto found = FPageCache.find(n - 1);
        if (found != FPageCache.end()) page = found->second;
    }
    if (!page) page = FindPage(n);
    if (!page) {
        FCurrentPage = nullptr;
        return;
    }
    FCurrentPageNumber = n;
    FCurrentPage = page;
    FContentStreams.clear();

    TPDFObject* contents = page->GetValue("Contents", false);
    TPDFArray* array = nullptr;
    if (!contents) {
        TPDFIndRef* marker = nullptr;
        if (!NewEmptyStream(true, marker)) return;
        array = FStructure->NewArray();
        page->SetValue("Contents", array);
        array->Add(marker);
    } else if (auto* ref = contents->As<TPDFIndRef>()) {
        array = ResolvedAs<TPDFArray>(ref);
        if (!array) {
            // A single stream becomes an array of it; the entry is re-added so that it moves
            // to the end of the page dictionary.
            array = FStructure->NewArray();
            array->Add(ref);
            page->RemoveKey("Contents");
            page->SetValue("Contents", array);
        }
    } else {
        array = contents->As<TPDFArray>();
    }
    // Contents of any other kind (a direct dictionary, a number) leave the page unprepared.
    if (array) FPrepared = PrepareContents(*array);
}

bool TPDFPageTree::PrepareContents(TPDFArray& contents) {
    const std::size_t count = contents.Count();
    const auto* last = count > 0 ? ResolvedAs<TPDFStream>(contents.ItemAt(count - 1)) : nullptr;
    if (!last || !IsOwnContentStream(*last) || last->Data().size() > MarkerStreamReuseLimit) {
        TPDFIndRef* marker = nullptr;
        if (!NewEmptyStream(true, marker)) return false;
        contents.Add(marker);
    }
    for (std::size_t i = 0; i < contents.Count(); ++i) {
        auto* stream = ResolvedAs<TPDFStream>(contents.ItemAt(i));
        if (!stream) {
            // A dangling or non-stream item is replaced by an empty stream, so the page
            // stays writable.
            TPDFIndRef* ref = nullptr;
            stream = NewEmptyStream(false, ref);
            if (!stream) return false;
            contents.ReplaceItem(i, ref);
        }
        FContentStreams.push_back(stream);
    }
    // Nothing in this library draws on a page, so the last stream's content is not decoded
    // here: no one would read it.
    return true;
}

TPDFStream* TPDFPageTree::NewEmptyStream(bool marked, TPDFIndRef*& ref) {
    ref = nullptr;
    if (!FStructure || !FStructure->OnNewIndirectObject) return nullptr;
    TPDFStream* stream = FStructure->NewStream({}, false);
    if (marked) {
        stream->Dictionary()->SetValue(ContentMarkerKey, FStructure->SharedName(ContentMarkerName));
    }
    const auto [number, generation] = FStructure->OnNewIndirectObject(stream);
    ref = FStructure->NewReference(number, generation);
    return stream;
}

} // namespace vellix
