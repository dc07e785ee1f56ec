// Reconstruction of a damaged document from a scan of its bytes: the last definition of each
// object number, the trailers and cross-reference stream dictionaries found on the way, the
// objects of the object streams, a catalog found by its type when no trailer names one; and
// the relocation of single objects whose cross-reference entries miss them.
#include "pdf/document/VellixDocument.h"

#include "pdf/document/VellixPageTree.h"
#include "pdf/objects/VellixLexer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

namespace vellix {

namespace {

// A trailer is parsed from at most this many bytes after its keyword.
constexpr std::size_t ScannedTrailerWindow = std::size_t{1} << 20;
// Of each kind of trailer found, only this many of the newest are read.
constexpr std::size_t MaxTrailerCandidates = 1024;

std::string OffsetText(std::int64_t offset) {
    return std::to_string(offset);
}

// The text after an object's "N G obj" header, or empty.
TBytesView AfterHeader(TBytesView text) {
    const std::size_t obj = text.find("obj");
    return obj == TBytesView::npos ? TBytesView() : text.substr(obj + 3);
}

// Whether "number G obj" starts at offset, its number not the tail of a longer one.
bool HeaderAt(TBytesView file, std::int64_t offset, std::int32_t number) {
    const auto at = static_cast<std::size_t>(offset);
    if (at > 0 && IsPDFDigit(static_cast<unsigned char>(file[at - 1]))) return false;
    const TBytesView text = file.substr(at, 40);
    std::size_t p = 0;
    const auto digits = [&](std::int64_t& value) {
        const std::size_t start = p;
        value = 0;
        while (p < text.size() && IsPDFDigit(static_cast<unsigned char>(text[p])) && p - start < 10)
            value = value * 10 + (text[p++] - '0');
        return p > start;
    };
    const auto blanks = [&] {
        const std::size_t start = p;
        while (p < text.size() && IsPDFWhitespace(static_cast<unsigned char>(text[p]))) ++p;
        return p > start;
    };
    std::int64_t read = 0;
    std::int64_t generation = 0;
    return digits(read) && read == number && blanks() && digits(generation) && blanks() &&
           text.substr(p, 3) == "obj";
}

// Whether the value at the start of text ends inside it: a value cut by the file's end runs
// on into a number put after the text, a whole one does not.
bool ValueEndsWithin(TBytesView text) {
    TPDFStructure scratch;
    const TBytes extended = TBytes(text) + "\n0";
    return scratch.ParseObject(extended).Consumed <= text.size();
}

bool IsCatalog(const TPDFObject* value) {
    const auto* dictionary = value ? value->As<TPDFDictionary>() : nullptr;
    if (!dictionary) return false;
    const TPDFObject* pages = dictionary->GetValue("Pages", true);
    return pages && pages->As<TPDFDictionary>();
}

} // namespace

void TPDFDocument::AddLoadWarning(std::string warning) {
    FLoadReport.Repaired = true;
    // An object may be read more than once (a save frees what it has written, and a later
    // use parses it again): what it says is reported once.
    if (std::find(FLoadReport.Warnings.begin(), FLoadReport.Warnings.end(), warning) !=
        FLoadReport.Warnings.end())
        return;
    if (FLoadReport.Warnings.size() < MaxLoadWarnings) {
        FLoadReport.Warnings.push_back(std::move(warning));
        return;
    }
    ++FDroppedWarnings;
    const std::string more = "and " + std::to_string(FDroppedWarnings) + " more repairs";
    if (FLoadReport.Warnings.size() == MaxLoadWarnings) {
        FLoadReport.Warnings.push_back(more);
    } else {
        FLoadReport.Warnings.back() = more;
    }
}

const TPDFFileScan& TPDFDocument::FileScan() {
    if (!FScan) {
        const TPDFFileBytes& bytes = FFileBytes;
        FScan = std::make_unique<TPDFFileScan>(
            ScanFile(FFileBytes.View(), [&bytes](TBytesView passed) { bytes.Release(passed); }));
    }
    return *FScan;
}

bool TPDFDocument::RelocateByScan(TPDFIndObj& slot) {
    const TPDFFileScan& scan = FileScan();
    const auto last = std::find_if(
        scan.Objects.rbegin(), scan.Objects.rend(),
        [&](const TPDFScannedObject& object) { return object.Number == slot.ObjectNumber; });
    const std::string object = "object " + std::to_string(slot.ObjectNumber);
    if (last == scan.Objects.rend()) {
        AddLoadWarning(object + " is not at byte " + OffsetText(slot.RawStart) +
                       " where the cross-reference data puts it, nor anywhere in the file; it "
                       "reads as null");
        return false;
    }
    // The object's text runs to its end, or to the next header when it has none.
    std::int64_t end = static_cast<std::int64_t>(FFileBytes.size());
    if (last->End >= 0) {
        end = last->End;
    } else if (last != scan.Objects.rbegin()) {
        end = std::prev(last)->Offset;
    }
    const std::int64_t length = end - last->Offset;
    if (last->Offset == slot.RawStart && length == slot.RawLength) return false;
    if (last->Offset == slot.RawStart) {
        // Another entry pointing into this object's header cut its text short.
        AddLoadWarning(object + " at byte " + OffsetText(slot.RawStart) +
                       " was cut short by another object's wrong cross-reference entry");
    } else {
        AddLoadWarning(object + " is not at byte " + OffsetText(slot.RawStart) +
                       " where the cross-reference data puts it; it was found at byte " +
                       OffsetText(last->Offset));
    }
    slot.RawStart = last->Offset;
    slot.RawLength = length;
    ++FRelocations;
    return true;
}

bool TPDFDocument::ReadEntriesMissTheirHeaders() const {
    // An entry read leniently (a few bytes before its header) is wrong to readers all the same.
    if (FRelocations > 0) return true;
    const TBytesView file = FFileBytes.View();
    for (const TPDFIndObj* slot : FSlots) {
        if (slot->Compressed || !slot->Parsed || slot->RawStart <= 0 ||
            static_cast<std::size_t>(slot->RawStart) >= file.size())
            continue;
        std::int64_t at = slot->RawStart;
        while (static_cast<std::size_t>(at) < file.size() &&
               IsPDFWhitespace(static_cast<unsigned char>(file[static_cast<std::size_t>(at)])))
            ++at;
        if (static_cast<std::size_t>(at) < file.size() && !HeaderAt(file, at, slot->ObjectNumber))
            return true;
    }
    return false;
}

std::string TPDFDocument::ReachFromTrailer(
    const std::function<TPDFIndObj*(std::int32_t, std::string&)>& reach) {
    std::unordered_set<std::int32_t> visited;
    std::vector<const TPDFObject*> pending{FTrailer};
    while (!pending.empty()) {
        const TPDFObject* object = pending.back();
        pending.pop_back();
        if (!object) continue;
        if (const auto* reference = object->As<TPDFIndRef>()) {
            const std::int32_t number = reference->ObjectNumber();
            if (!visited.insert(number).second) continue;
            std::string why;
            TPDFIndObj* slot = reach(number, why);
            if (!why.empty()) return why;
            if (slot) pending.push_back(slot->SlotValue());
        } else if (const auto* array = object->As<TPDFArray>()) {
            for (const TPDFObject* item : array->Items()) pending.push_back(item);
        } else if (const auto* dictionary = object->As<TPDFDictionary>()) {
            for (const auto& entry : dictionary->Entries()) pending.push_back(entry.Value);
        } else if (const auto* stream = object->As<TPDFStream>()) {
            pending.push_back(stream->Dictionary());
        }
    }
    return {};
}

void TPDFDocument::TakeObjectsCalledFree() {
    // Entries read leniently a few bytes before their headers cut the texts of their objects
    // short at the next entry's wrong offset: every object not yet read whose entry misses its
    // header is first moved to where the scan found it.
    const TBytesView file = FFileBytes.View();
    for (TPDFIndObj* slot : FSlots) {
        if (slot->Compressed || slot->Parsed || slot->RawStart <= 0 ||
            static_cast<std::size_t>(slot->RawStart) >= file.size() ||
            HeaderAt(file, slot->RawStart, slot->ObjectNumber))
            continue;
        RelocateByScan(*slot);
    }
    const TPDFFileScan& scan = FileScan();
    // The last whole definition of each number in the file.
    std::unordered_map<std::int32_t, const TPDFScannedObject*> definitions;
    for (const TPDFScannedObject& object : scan.Objects)
        if (object.End >= 0) definitions[object.Number] = &object;
    ReachFromTrailer([&](std::int32_t number, std::string&) {
        TPDFIndObj* slot = FindSlot(number);
        if (slot) return slot;
        const auto found = definitions.find(number);
        if (found == definitions.end()) return slot;
        const TPDFScannedObject& definition = *found->second;
        slot = FSlots.Add(*this, number, definition.Generation);
        slot->RawStart = definition.Offset;
        slot->RawLength = definition.End - definition.Offset;
        RebuildSlotIndex();
        FHighestListed = std::max(FHighestListed, number);
        AddLoadWarning("object " + std::to_string(number) +
                       ", which the cross-reference data calls free, was found at byte " +
                       OffsetText(definition.Offset));
        return slot;
    });
}

bool TPDFDocument::OtherEntriesMissTheirObjects(const TPDFIndObj& slot) {
    if (FEntriesMissing < 0) {
        FEntriesMissing = 0;
        const TBytesView file = FFileBytes.View();
        for (const TPDFIndObj* other : FSlots) {
            if (other->Compressed || other->Parsed || other->RawStart <= 0 ||
                static_cast<std::size_t>(other->RawStart) >= file.size())
                continue;
            if (!HeaderAt(file, other->RawStart, other->ObjectNumber) && ++FEntriesMissing == 1)
                FFirstMissingNumber = other->ObjectNumber;
        }
    }
    return FEntriesMissing > 1 ||
           (FEntriesMissing == 1 && FFirstMissingNumber != slot.ObjectNumber);
}

TPDFLoadStatus TPDFDocument::ReconstructDocument(const std::u16string* password) {
    FRebuilding = true;
    if (!ReadHeader()) {
        FVersion = "1.4";
        AddLoadWarning("no %PDF- header; read as version 1.4");
    }
    const TPDFFileScan& scan = FileScan();
    if (scan.Objects.empty()) return Refuse("no objects were found in the file");

    // The last definition of each number wins, as in an incremental update. An object the
    // file ends inside of is cut: it gets no slot.
    std::map<std::int32_t, std::size_t> last;
    for (std::size_t i = 0; i < scan.Objects.size(); ++i) last[scan.Objects[i].Number] = i;
    const bool truncated = scan.Objects.back().End < 0;
    // Decoded object streams know the slots they came from, which go now.
    while (!FObjectStreams.empty()) DropOldestObjectStream();
    FSlots.clear();
    FEntries.clear();
    for (const auto& [number, index] : last) {
        const TPDFScannedObject& object = scan.Objects[index];
        if (truncated && index + 1 == scan.Objects.size() && !object.Stream &&
            ValueEndsWithin(
                AfterHeader(FFileBytes.View().substr(static_cast<std::size_t>(object.Offset))))) {
            // Only its "endobj" is missing: readers take the value, and so does the copy.
            AddLoadWarning("the file ends after the value of object " + std::to_string(number) +
                           ", before its endobj");
        } else if (truncated && index + 1 == scan.Objects.size()) {
            FCutObjects.push_back(number);
            AddLoadWarning("the file ends inside object " + std::to_string(number));
            // A cut object stream still gives the objects its data holds whole; any other
            // cut object is left out.
            if (!object.ObjectStream) continue;
            FCutObjectStream = number;
        }
        std::int64_t end = object.End;
        if (end < 0) {
            end = index + 1 < scan.Objects.size() ? scan.Objects[index + 1].Offset
                                                  : static_cast<std::int64_t>(FFileBytes.size());
        }
        TPDFIndObj* slot = FSlots.Add(*this, number, object.Generation);
        slot->RawStart = object.Offset;
        slot->RawLength = end - object.Offset;
        FHighestListed = std::max(FHighestListed, number);
    }
    RebuildSlotIndex();

    // Trailer candidates: the newest classic trailers and cross-reference stream
    // dictionaries (a real file has a few, one per update).
    std::vector<std::pair<std::int64_t, TPDFDictionary*>> found;
    const std::size_t firstTrailer = scan.Trailers.size() > MaxTrailerCandidates
                                         ? scan.Trailers.size() - MaxTrailerCandidates
                                         : 0;
    for (std::size_t i = firstTrailer; i < scan.Trailers.size(); ++i) {
        const std::int64_t at = scan.Trailers[i];
        std::int64_t until = i + 1 < scan.Trailers.size()
                                 ? scan.Trailers[i + 1]
                                 : static_cast<std::int64_t>(FFileBytes.size());
        until = std::min<std::int64_t>(until, at + static_cast<std::int64_t>(ScannedTrailerWindow));
        const TBytesView text = FFileBytes.View().substr(static_cast<std::size_t>(at),
                                                         static_cast<std::size_t>(until - at));
        TPDFStructure scratch;
        if (const auto* dictionary = scratch.ParseText(text)->As<TPDFDictionary>())
            if (auto* copy = FStructure.ParseText(dictionary->WriteText())->As<TPDFDictionary>())
                found.emplace_back(at, copy);
    }
    std::vector<std::size_t> crossReferenceStreams;
    for (const auto& [number, index] : last) {
        const TPDFScannedObject& object = scan.Objects[index];
        if (object.CrossReferenceStream && !(truncated && index + 1 == scan.Objects.size()))
            crossReferenceStreams.push_back(index);
    }
    std::sort(crossReferenceStreams.begin(), crossReferenceStreams.end());
    if (crossReferenceStreams.size() > MaxTrailerCandidates)
        crossReferenceStreams.erase(crossReferenceStreams.begin(),
                                    crossReferenceStreams.end() - MaxTrailerCandidates);
    for (const std::size_t index : crossReferenceStreams) {
        const TPDFScannedObject& object = scan.Objects[index];
        const std::int64_t end =
            object.End >= 0 ? object.End : static_cast<std::int64_t>(FFileBytes.size());
        const TBytesView text = AfterHeader(FFileBytes.View().substr(
            static_cast<std::size_t>(object.Offset),
            static_cast<std::size_t>(std::min<std::int64_t>(
                end - object.Offset, static_cast<std::int64_t>(ScannedTrailerWindow)))));
        TPDFStructure scratch;
        const auto* dictionary = scratch.ParseText(text)->As<TPDFDictionary>();
        if (dictionary && dictionary->TypeName() == "XRef") {
            if (auto* copy = FStructure.ParseText(dictionary->WriteText())->As<TPDFDictionary>())
                found.emplace_back(object.Offset, copy);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<TPDFDictionary*> candidates;
    for (const auto& [at, dictionary] : found) candidates.push_back(dictionary);

    // Encryption first: the objects of object streams (and the catalog among them) can only
    // be read once the key is known. The newest trailer that names an encryption dictionary
    // gives it, with its file identifier.
    FTrailer = FStructure.NewDictionary();
    for (TPDFDictionary* candidate : candidates) {
        if (TPDFObject* encrypt = candidate->GetValue("Encrypt", false)) {
            FTrailer->SetValue("Encrypt", encrypt);
            if (TPDFObject* id = candidate->GetValue("ID", false)) FTrailer->SetValue("ID", id);
            break;
        }
    }
    if (FTrailer->IndexOf("Encrypt") >= 0) {
        ForgetEncryptionParameters();
        const TPDFObject* encrypt = FTrailer->GetValue("Encrypt", true);
        if (encrypt && encrypt->As<TPDFDictionary>()) {
            if (!OpenWithPassword(password)) {
                FLoadReport.Reason = "the password was refused";
                return TPDFLoadStatus::PasswordRefused;
            }
        }
    }

    AddScannedObjectStreams();
    if (!ChooseScannedTrailer(candidates))
        return Refuse("no document catalog with a page tree was found in the file");
    ForgetEncryptionParameters();
    TPDFLoadStatus status = OpenTrailer(password);
    if (status == TPDFLoadStatus::Loaded) status = CheckReconstructedPages();
    FRebuilding = false;
    return status;
}

void TPDFDocument::AddScannedObjectStreams() {
    const TPDFFileScan& scan = FileScan();
    // Where each number's definition stands: a plain object at its offset, an object of an
    // object stream at its stream's offset. The later one wins.
    std::unordered_map<std::int32_t, std::int64_t> definedAt;
    for (const auto& slot : FSlots) definedAt[slot->ObjectNumber] = slot->RawStart;
    // Slots made here are not in the slot index until it is rebuilt at the end: a number that
    // two object streams (or one stream's index twice) hold must find the slot made for it
    // first, or the document would hold two objects of one number, and a copy of it two
    // definitions that readers take either way.
    std::unordered_map<std::int32_t, TPDFIndObj*> addedSlots;
    std::size_t containers = 0;
    for (const TPDFScannedObject& object : scan.Objects) {
        // An object stream without an end has no data, unless the file ends inside it.
        if (!object.ObjectStream || (object.End < 0 && object.Number != FCutObjectStream)) continue;
        TPDFIndObj* container = FindSlot(object.Number);
        if (!container || container->RawStart != object.Offset) continue;
        const TPDFObjectStream* cache = ObjectStreamOf(*container);
        if (!cache || !cache->IndexArray) continue;
        ++containers;
        const TPDFArray& index = *cache->IndexArray;
        // Of a cut object stream only the objects that end before its decoded data does.
        const bool cut =
            std::find(FCutObjects.begin(), FCutObjects.end(), object.Number) != FCutObjects.end();
        const auto wholeUpTo = [&](std::size_t i) {
            const TPDFObject* next = index.ItemAt(i + 3);
            const auto* offset = next ? next->As<TPDFNumeric>() : nullptr;
            const auto size = static_cast<std::int64_t>(cache->DecodedData.size());
            return offset && cache->First >= 0 && cache->First <= size &&
                   offset->IntegerValue() <= size - cache->First;
        };
        for (std::size_t i = 0; i + 1 < index.Count(); i += 2) {
            if (cut && !wholeUpTo(i)) break;
            const auto* numberItem = index.ItemAt(i)->As<TPDFNumeric>();
            if (!numberItem) continue;
            const std::int64_t number = numberItem->IntegerValue();
            if (number <= 0 || number > MaxObjectNumber || number == object.Number) continue;
            const auto n = static_cast<std::int32_t>(number);
            const auto known = definedAt.find(n);
            if (known != definedAt.end() && known->second > object.Offset) continue;
            definedAt[n] = object.Offset;
            TPDFIndObj* slot = FindSlot(n);
            if (!slot) {
                if (const auto made = addedSlots.find(n); made != addedSlots.end())
                    slot = made->second;
            }
            if (slot && slot->Parsed) continue; // a container already read stays as it is
            if (!slot) {
                slot = FSlots.Add(*this, n, 0);
                addedSlots.emplace(n, slot);
            }
            slot->Generation = 0;
            slot->Compressed = true;
            slot->ContainerNumber = object.Number;
            slot->ContainerIndex = static_cast<std::int32_t>(i / 2);
            slot->RawStart = 0;
            slot->RawLength = 0;
            FHighestListed = std::max(FHighestListed, n);
        }
    }
    if (!addedSlots.empty()) RebuildSlotIndex();
    if (containers > 0)
        AddLoadWarning("objects were read from " + std::to_string(containers) +
                       " object streams found in the file");
}

bool TPDFDocument::ChooseScannedTrailer(std::vector<TPDFDictionary*>& candidates) {
    // The newest trailer whose Root leads to a catalog with a page tree; its Info and ID,
    // else the newest ones found.
    TPDFDictionary* chosen = nullptr;
    for (TPDFDictionary* candidate : candidates) {
        if (IsCatalog(candidate->GetValue("Root", true))) {
            chosen = candidate;
            break;
        }
    }
    if (chosen) {
        FTrailer->SetValue("Root", chosen->GetValue("Root", false));
    } else {
        // No trailer names one: the last object typed as a catalog in the file.
        const TPDFFileScan& scan = FileScan();
        for (auto it = scan.Objects.rbegin(); it != scan.Objects.rend() && !chosen; ++it) {
            if (!it->MaybeCatalog) continue;
            TPDFIndObj* slot = FindSlot(it->Number);
            if (!slot || slot->Compressed || slot->RawStart != it->Offset) continue;
            const TPDFObject* value = slot->SlotValue();
            const auto* dictionary = value ? value->As<TPDFDictionary>() : nullptr;
            if (dictionary && dictionary->TypeName() == "Catalog" && IsCatalog(dictionary)) {
                FTrailer->SetValue("Root", FStructure.NewReference(slot->ObjectNumber, 0));
                chosen = FTrailer;
            }
        }
        for (const auto& slot : FSlots) {
            if (chosen) break;
            if (!slot->Compressed) continue;
            const TPDFObject* value = slot->SlotValue();
            const auto* dictionary = value ? value->As<TPDFDictionary>() : nullptr;
            if (dictionary && dictionary->TypeName() == "Catalog" && IsCatalog(dictionary)) {
                FTrailer->SetValue("Root", FStructure.NewReference(slot->ObjectNumber, 0));
                chosen = FTrailer;
            }
        }
        if (!chosen) return false;
        AddLoadWarning(
            "no trailer names the document catalog; object " +
            std::to_string(FTrailer->GetValue("Root", false)->As<TPDFIndRef>()->ObjectNumber()) +
            " is the catalog found by its type");
    }
    // The identifier already taken with the encryption dictionary stays.
    for (const TBytesView key : {TBytesView("Info"), TBytesView("ID")}) {
        if (FTrailer->IndexOf(key) >= 0) continue;
        TPDFObject* value = chosen != FTrailer ? chosen->GetValue(key, false) : nullptr;
        for (std::size_t i = 0; !value && i < candidates.size(); ++i)
            value = candidates[i]->GetValue(key, false);
        if (value) FTrailer->SetValue(key, value);
    }
    return true;
}

TPDFLoadStatus TPDFDocument::CheckReconstructedPages() {
    // Every page the page tree lists must be in the file, and the file must not end inside
    // an object the document uses: otherwise the copy would show less than readers do.
    std::unordered_set<std::int32_t> cut(FCutObjects.begin(), FCutObjects.end());
    const std::string refusal =
        ReachFromTrailer([&](std::int32_t number, std::string& why) -> TPDFIndObj* {
            if (cut.count(number)) {
                why = "the file ends inside object " + std::to_string(number) +
                      ", which the document uses";
                return nullptr;
            }
            TPDFIndObj* slot = FindSlot(number);
            // Reading the object tells whether its text goes on past what could be read.
            if (slot) slot->SlotValue();
            if (FPartlyRead.count(number))
                why = "object " + std::to_string(number) + " at byte " +
                      std::to_string(slot->RawStart) +
                      " cannot be read whole: its text goes on after what could be read";
            return slot;
        });
    if (!refusal.empty()) return Refuse(refusal);

    // The leaves under the root, walked once; a kid that is not in the file or a count
    // that the leaves do not match would make the copy differ from what readers show.
    const std::int32_t count = FPageTree->PageCount();
    std::int64_t leaves = 0;
    std::unordered_set<const TPDFObject*> seen;
    std::vector<std::pair<const TPDFDictionary*, std::size_t>> nodes{{FPageTree->Root(), 0}};
    while (!nodes.empty()) {
        const auto [node, depth] = nodes.back();
        nodes.pop_back();
        const TPDFObject* kidsValue = node->GetValue("Kids", true);
        const auto* kids = kidsValue ? kidsValue->As<TPDFArray>() : nullptr;
        if (node->TypeName() == "Page" || !kids) {
            ++leaves;
            continue;
        }
        if (!seen.insert(node).second) return Refuse("the page tree holds a loop");
        if (depth >= TPDFPageTree::MaxPageTreeDepth) return Refuse("the page tree is too deep");
        for (std::size_t i = 0; i < kids->Count(); ++i) {
            const TPDFObject* kid = kids->ItemAt(i);
            if (const auto* reference = kid ? kid->As<TPDFIndRef>() : nullptr) {
                const TPDFIndObj* slot = FindSlot(reference->ObjectNumber());
                kid = slot ? slot->Value() : nullptr;
            }
            const auto* page = kid ? kid->As<TPDFDictionary>() : nullptr;
            if (!page)
                return Refuse("a page of the page tree is not in the file (after page " +
                              std::to_string(leaves) + ")");
            nodes.emplace_back(page, depth + 1);
        }
    }
    if (leaves != count)
        return Refuse("the page tree lists " + std::to_string(count) + " pages but " +
                      std::to_string(leaves) + " are in the file");
    FPageTree->SelectPage(1);
    return TPDFLoadStatus::Loaded;
}

} // namespace vellix
