// Which objects of a document references lead to: from its trailer (incremental updates leave
// objects behind that nothing refers to any more, a page replaced, a font no longer used, and
// a save asked to leave them out writes only what this finds), and from its encryption
// dictionary (what a reader must read before it can decrypt).
#include "pdf/document/VellixDocument.h"

#include <cstdint>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace vellix {

namespace {

// Appends the number of every reference inside value (through its arrays and dictionaries,
// and a stream's dictionary) to out.
void AppendReferences(const TPDFObject* value, std::vector<std::int32_t>& out,
                      std::vector<const TPDFObject*>& pending) {
    pending.clear();
    pending.push_back(value);
    while (!pending.empty()) {
        const TPDFObject* item = pending.back();
        pending.pop_back();
        if (!item) continue;
        if (const auto* reference = item->As<TPDFIndRef>()) {
            out.push_back(reference->ObjectNumber());
        } else if (const auto* array = item->As<TPDFArray>()) {
            for (std::size_t i = 0; i < array->Count(); ++i) pending.push_back(array->ItemAt(i));
        } else if (const auto* dictionary = item->As<TPDFDictionary>()) {
            for (const TPDFDictionary::TEntry& entry : dictionary->Entries())
                pending.push_back(entry.Value);
        } else if (const auto* stream = item->As<TPDFStream>()) {
            pending.push_back(stream->Dictionary());
        }
    }
}

} // namespace

std::unordered_set<std::int32_t> TPDFDocument::EncryptionObjects() {
    std::unordered_set<std::int32_t> numbers;
    const TPDFObject* entry = FTrailer ? FTrailer->GetValue("Encrypt", false) : nullptr;
    const auto* reference = entry ? entry->As<TPDFIndRef>() : nullptr;
    if (!reference) return numbers;
    // References anywhere inside the dictionary, through its arrays and dictionaries and the
    // objects it refers to in turn (a crypt filter dictionary may be an object of its own
    // that names another): a reader needs every one of them before it can decrypt anything.
    std::vector<std::int32_t> walk{reference->ObjectNumber()};
    numbers.insert(reference->ObjectNumber());
    std::vector<std::int32_t> found;
    std::vector<const TPDFObject*> pending;
    while (!walk.empty()) {
        TPDFIndObj* slot = FindSlot(walk.back());
        walk.pop_back();
        if (!slot) continue;
        if (!slot->Parsed) slot->ParseSlot();
        found.clear();
        AppendReferences(slot->Value(), found, pending);
        for (const std::int32_t number : found)
            if (numbers.insert(number).second) walk.push_back(number);
    }
    return numbers;
}

std::vector<bool> TPDFDocument::ReachableSlots(const std::vector<TSlotState>& before) {
    // One pass in slot order reads each object once and notes what it refers to; the walk
    // from the trailer then needs no object again. Reading in slot order keeps an object
    // stream's members together, so each one is decoded once and let go after its last member.
    // Reading an object may add slots (an object found again by a scan of the file): they
    // are read too, and counted.
    std::vector<std::uint32_t> firstReference;
    firstReference.reserve(FSlots.size() + 1);
    std::vector<std::int32_t> references;
    std::vector<const TPDFObject*> pending;
    std::unordered_map<std::int32_t, std::size_t> membersLeft;
    for (const TPDFIndObj* slot : FSlots)
        if (slot->Compressed && slot->ContainerNumber > 0) ++membersLeft[slot->ContainerNumber];
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        firstReference.push_back(static_cast<std::uint32_t>(references.size()));
        TPDFIndObj* slot = FSlots[i];
        if (slot->ObjectNumber < 0) continue;
        if (!slot->Parsed) slot->ParseSlot();
        AppendReferences(slot->Value(), references, pending);
        if (references.size() > UINT32_MAX) throw std::bad_alloc();
        const std::int32_t container = slot->Compressed ? slot->ContainerNumber : 0;
        FinishedWithSlotText(*slot);
        if (i < before.size()) ForgetSaveParse(i, before[i]);
        if (container > 0 && --membersLeft[container] == 0) {
            if (const std::size_t at = SlotPosition(container); at < before.size())
                ForgetSaveParse(at, before[at]);
        }
    }
    const std::size_t count = FSlots.size();
    firstReference.push_back(static_cast<std::uint32_t>(references.size()));

    std::vector<bool> reachable(count, false);
    std::vector<std::size_t> walk;
    const auto reach = [&](std::int32_t number) {
        const std::size_t at = SlotPosition(number);
        if (at >= count || reachable[at]) return;
        reachable[at] = true;
        walk.push_back(at);
    };
    std::vector<std::int32_t> roots;
    AppendReferences(FTrailer, roots, pending);
    for (const std::int32_t number : roots) reach(number);
    while (!walk.empty()) {
        const std::size_t at = walk.back();
        walk.pop_back();
        for (std::uint32_t k = firstReference[at]; k < firstReference[at + 1]; ++k)
            reach(references[k]);
    }
    return reachable;
}

} // namespace vellix
