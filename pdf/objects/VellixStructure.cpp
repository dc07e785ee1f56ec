// The object model: the objects' text forms, the containers, and the owning structure.
#include "pdf/objects/VellixStructure.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixNumberText.h"
#include "pdf/objects/VellixSanitizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace vellix {

namespace {

const std::array<TBytesView, 31> KCommonNames = {"MediaBox",
                                                 "Length",
                                                 "CropBox",
                                                 "Type",
                                                 "Subtype",
                                                 "Name",
                                                 "Pages",
                                                 "Page",
                                                 "Parent",
                                                 "Font",
                                                 "Contents",
                                                 "BaseFont",
                                                 "PDF",
                                                 "Text",
                                                 "ImageB",
                                                 "ImageC",
                                                 "ImageI",
                                                 "Resources",
                                                 "ProcSet",
                                                 "ExtGState",
                                                 "Type1",
                                                 "TrueType",
                                                 "WinAnsiEncoding",
                                                 "Filter",
                                                 "FlateDecode",
                                                 "Annot",
                                                 "URI",
                                                 "Goto",
                                                 "XYZ",
                                                 "Tavo",
                                                 "Vellix"};

// Index of text among the common names, or -1.
int CommonNameIndex(TBytesView text) {
    if (text.size() < 3 || text.size() > 15) return -1;
    for (std::size_t i = 0; i < KCommonNames.size(); ++i) {
        if (KCommonNames[i] == text) return static_cast<int>(i);
    }
    return -1;
}

// Under AddressSanitizer every object gets an allocation of its own, so that a use of a freed
// object is caught; otherwise objects live in the structure's pools.
constexpr bool KUsePool = !AddressSanitizerBuild;

// The size an object of kind was allocated with, to hand its block back to its pool.
std::size_t ObjectSize(TPDFObjectKind kind) {
    switch (kind) {
    case TPDFObjectKind::Null:
        return sizeof(TPDFNull);
    case TPDFObjectKind::Boolean:
        return sizeof(TPDFBoolean);
    case TPDFObjectKind::Numeric:
        return sizeof(TPDFNumeric);
    case TPDFObjectKind::String:
        return sizeof(TPDFString);
    case TPDFObjectKind::Name:
        return sizeof(TPDFName);
    case TPDFObjectKind::Array:
        return sizeof(TPDFArray);
    case TPDFObjectKind::Dictionary:
        return sizeof(TPDFDictionary);
    case TPDFObjectKind::Stream:
        return sizeof(TPDFStream);
    case TPDFObjectKind::IndRef:
        return sizeof(TPDFIndRef);
    }
    return 0;
}

// Registry growth: topped up to at least this many spare slots when fewer than the low mark
// remain. Past that the registry at least doubles, so that a structure of millions of objects
// (a huge object stream header, say) is not copied again every thousand objects.
constexpr std::size_t KRegistrySpare = 1000;
constexpr std::size_t KRegistryLowMark = 100;

} // namespace

// ---------------------------------------------------------------------------------------------
// TPDFObject

TPDFObject::~TPDFObject() = default;

TBytes TPDFObject::WriteText() const {
    TBytes out;
    WriteTo(out);
    return out;
}

void TPDFObject::Discard() {
    FOwner->FreeObject(this);
}

// ---------------------------------------------------------------------------------------------
// Scalars

void TPDFNull::WriteTo(TBytes& out) const {
    out += "null";
}

void TPDFBoolean::WriteTo(TBytes& out) const {
    out += FValue ? "true" : "false";
}

std::int64_t TPDFNumeric::IntegerValue() const {
    if (std::isnan(FValue)) return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    const double rounded = std::nearbyint(FValue);
    if (rounded >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

void TPDFNumeric::WriteTo(TBytes& out) const {
    const int places = Owner().DecimalPlaces();
    AppendPDFNumber(out, FValue, FFractionDigits > places ? FFractionDigits : places);
}

void TPDFString::WriteTo(TBytes& out) const {
    static const char KHex[] = "0123456789ABCDEF";
    if (FForm == TPDFStringForm::Hex) {
        out.reserve(out.size() + FValue.size() * 2 + 2);
        out += '<';
        for (unsigned char c : FValue) {
            out += KHex[c >> 4];
            out += KHex[c & 15];
        }
        out += '>';
        return;
    }
    out.reserve(out.size() + FValue.size() + 2);
    out += '(';
    for (char c : FValue) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
            out += "\\(";
            break;
        case ')':
            out += "\\)";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
            break;
        }
    }
    out += ')';
}

TPDFName::~TPDFName() {
    if (FCommonSlot >= 0) Owner().UnlistCommonName(this);
}

void TPDFName::SetValue(TBytes value) {
    if (FCommonSlot >= 0) Owner().UnlistCommonName(this);
    FValue = std::move(value);
    ++Owner().FNameRenames;
    Owner().ListCommonName(this);
}

void TPDFName::WriteTo(TBytes& out) const {
    static const char KHex[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : FValue) {
        const bool escape = c <= 0x20 || c >= 0x7F || c == '#' || c == '%' || c == '(' ||
                            c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
                            c == '{' || c == '}';
        if (escape) {
            out += '#';
            out += KHex[c >> 4];
            out += KHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void TPDFIndRef::WriteTo(TBytes& out) const {
    AppendIntegerText(out, FNumber);
    out += ' ';
    AppendIntegerText(out, FGeneration);
    out += " R";
}

// ---------------------------------------------------------------------------------------------
// TPDFArray

TPDFArray::~TPDFArray() {
    if (OwnerDestroying()) return;
    for (TPDFObject* item : FItems) Release(item);
}

void TPDFArray::Add(TPDFObject* object) {
    if (!object) return;
    FItems.push_back(object);
    Hold(object);
}

void TPDFArray::ReplaceItem(std::size_t index, TPDFObject* object) {
    if (index >= FItems.size() || !object) return;
    // The old item is offered while still held, so it is never destroyed from under anyone
    // else who may refer to it; it goes with the structure.
    TPDFObject* old = FItems[index];
    Owner().FreeObject(old);
    FItems[index] = object;
    Hold(object);
    Release(old);
}

void TPDFArray::WriteTo(TBytes& out) const {
    // Lines are broken after the item that takes the array's own text past 80 bytes.
    const std::size_t start = out.size();
    out += "[ ";
    std::size_t mark = 0;
    for (const TPDFObject* item : FItems) {
        item->WriteTo(out);
        if (out.back() != '\n') out += ' ';
        if (out.size() - start - mark > 80) {
            out += '\n';
            mark = out.size() - start;
        }
    }
    out += ']';
}

void TPDFArray::Discard() {
    // Items offered while this array still holds them are never destroyed, so only the array
    // itself can go.
    Owner().FreeObject(this);
}

// ---------------------------------------------------------------------------------------------
// TPDFDictionary

namespace {

// A seed drawn once per process and mixed into every key hash, so that a file cannot be
// built to make its keys collide (which would bring back the quadratic scan).
std::uint64_t KeyHashSeed() {
    static const std::uint64_t seed = [] {
        std::uint64_t value = 0x9E3779B97F4A7C15u;
        try {
            std::random_device device;
            value ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (...) {
            // No entropy source: the clock and the address of this variable still differ
            // from run to run.
        }
        value ^=
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        value ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value));
        return value;
    }();
    return seed;
}

std::uint64_t MixBits(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    return x;
}

std::uint64_t KeyHash(TBytesView text) {
    std::uint64_t hash = MixBits(KeyHashSeed() ^ text.size());
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        hash = MixBits(hash ^ word);
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        hash = MixBits(hash ^ word ^ 0xFF);
    }
    return hash;
}

} // namespace

// Open addressing with linear probing over entry positions; the table is kept at most half
// full. Positions are stored, not key texts, so the index never holds a copy or a view of a
// key: each probe compares with the entry's current key.
struct TPDFDictionary::TKeyIndex {
    std::vector<std::uint32_t> Slots; // position + 1, or 0 for an empty slot
    std::uint64_t Renames = 0;        // the structure's rename count when built

    std::size_t Mask() const { return Slots.size() - 1; }
};

void TPDFDictionary::RebuildIndex() const {
    if (FEntries.size() < IndexedFromCount || FEntries.size() >= UINT32_MAX / 4) {
        FIndex.reset();
        return;
    }
    if (!FIndex) FIndex = std::make_unique<TKeyIndex>();
    std::size_t capacity = 64;
    while (capacity < FEntries.size() * 2) capacity *= 2;
    FIndex->Slots.assign(capacity, 0);
    FIndex->Renames = Owner().NameRenames();
    // The first of several entries with one text is the one found, as with a scan.
    for (std::size_t position = 0; position < FEntries.size(); ++position) {
        const TBytes& text = FEntries[position].Key->Value();
        std::size_t slot = KeyHash(text) & FIndex->Mask();
        bool present = false;
        while (std::uint32_t held = FIndex->Slots[slot]) {
            if (FEntries[held - 1].Key->Value() == text) {
                present = true;
                break;
            }
            slot = (slot + 1) & FIndex->Mask();
        }
        if (!present) FIndex->Slots[slot] = static_cast<std::uint32_t>(position + 1);
    }
}

void TPDFDictionary::DropOrRebuildIndex() {
    if (FIndex || FEntries.size() >= IndexedFromCount) RebuildIndex();
}

std::ptrdiff_t TPDFDictionary::IndexedPosition(TBytesView text) const {
    if (FIndex->Renames != Owner().NameRenames()) RebuildIndex();
    if (!FIndex) return -1;
    std::size_t slot = KeyHash(text) & FIndex->Mask();
    while (std::uint32_t held = FIndex->Slots[slot]) {
        if (FEntries[held - 1].Key->Value() == text) return static_cast<std::ptrdiff_t>(held - 1);
        slot = (slot + 1) & FIndex->Mask();
    }
    return -1;
}

TPDFDictionary::TPDFDictionary(TPDFStructure& owner) : TPDFObject(owner, KindOf) {}

TPDFDictionary::~TPDFDictionary() {
    if (OwnerDestroying()) return;
    for (const TEntry& entry : FEntries) {
        Release(entry.Key);
        Release(entry.Value);
    }
}

std::ptrdiff_t TPDFDictionary::IndexOf(TBytesView text) const {
    if (FIndex) return IndexedPosition(text);
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Key->Value() == text) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

std::ptrdiff_t TPDFDictionary::SetEntry(TPDFName* key, TPDFObject* value) {
    if (!key || !value) return -1;
    const std::ptrdiff_t index = IndexOf(key->Value());
    Hold(key);
    Hold(value);
    if (index < 0) {
        FEntries.push_back({key, value});
        if (!FIndex) {
            if (FEntries.size() >= IndexedFromCount) RebuildIndex();
        } else if (FEntries.size() * 2 > FIndex->Slots.size()) {
            RebuildIndex();
        } else {
            // The key's text is absent (IndexOf said so): its probe ends at an empty slot.
            std::size_t slot = KeyHash(key->Value()) & FIndex->Mask();
            while (FIndex->Slots[slot] != 0) slot = (slot + 1) & FIndex->Mask();
            FIndex->Slots[slot] = static_cast<std::uint32_t>(FEntries.size());
        }
        return -1;
    }
    // Same text at the same position: the index stays as it is.
    TEntry& entry = FEntries[static_cast<std::size_t>(index)];
    Release(entry.Key);
    Release(entry.Value);
    entry = {key, value};
    return index;
}

void TPDFDictionary::SetValue(TBytesView text, TPDFObject* value) {
    if (value == this || !value) return;
    SetEntry(Owner().SharedName(text), value);
}

TPDFObject* TPDFDictionary::GetValue(TBytesView text, bool resolve) const {
    const std::ptrdiff_t index = IndexOf(text);
    if (index < 0) return nullptr;
    TPDFObject* value = FEntries[static_cast<std::size_t>(index)].Value;
    if (resolve) {
        if (auto* ref = value->As<TPDFIndRef>()) {
            const auto& handler = Owner().OnResolveReference;
            if (!handler) return nullptr;
            return handler(ref->ObjectNumber(), ref->Generation(), ref);
        }
    }
    return value;
}

std::int64_t TPDFDictionary::GetInteger(TBytesView text, std::int64_t fallback) const {
    const TPDFObject* value = GetValue(text, true);
    if (const auto* number = value ? value->As<TPDFNumeric>() : nullptr) {
        return number->IntegerValue();
    }
    return fallback;
}

TBytes TPDFDictionary::TypeName() const {
    const TPDFObject* value = GetValue("Type", false);
    if (const auto* name = value ? value->As<TPDFName>() : nullptr) return name->Value();
    return {};
}

void TPDFDictionary::RemoveKey(TBytesView text) {
    const std::ptrdiff_t index = IndexOf(text);
    if (index < 0) return;
    const TEntry entry = FEntries[static_cast<std::size_t>(index)];
    FEntries.erase(FEntries.begin() + index);
    Release(entry.Key);
    Release(entry.Value);
    // Later entries moved down one place (the erase cost as much as this).
    DropOrRebuildIndex();
}

void TPDFDictionary::Clear() {
    // Every key and value is offered while still held, so nothing is destroyed here; what
    // is no longer referenced goes when the structure is reset.
    std::vector<TEntry> entries;
    entries.swap(FEntries);
    FIndex.reset();
    for (const TEntry& entry : entries) {
        Release(entry.Key);
        Release(entry.Value);
    }
}

void TPDFDictionary::Assign(const TPDFDictionary& source) {
    if (&source == this) return;
    const TPDFDictionary* from = &source;
    if (&source.Owner() != &Owner()) {
        from = Owner().ParseText(source.WriteText())->As<TPDFDictionary>();
        if (!from) return;
    }
    std::vector<TEntry> entries = from->FEntries;
    for (const TEntry& entry : entries) {
        Hold(entry.Key);
        Hold(entry.Value);
    }
    for (const TEntry& entry : FEntries) {
        Release(entry.Key);
        Release(entry.Value);
    }
    FEntries.swap(entries);
    DropOrRebuildIndex();
}

void TPDFDictionary::WriteTo(TBytes& out) const {
    out += "<<\n";
    for (const TEntry& entry : FEntries) {
        if (!entry.Key || !entry.Value) {
            out += "% bug \n";
            continue;
        }
        entry.Key->WriteTo(out);
        out += ' ';
        entry.Value->WriteTo(out);
        if (out.back() != '\n') out += '\n';
    }
    out += ">>\n";
}

void TPDFDictionary::Discard() {
    // Keys and values offered while this dictionary holds them are never destroyed.
    Owner().FreeObject(this);
}

// ---------------------------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure& owner)
    : TPDFObject(owner, KindOf), FDictionary(owner.NewDictionary()) {
    // The stream counts as a holder of its dictionary, so the dictionary cannot be freed
    // while the stream still uses it.
    Hold(FDictionary);
}

TPDFStream::~TPDFStream() {
    if (!OwnerDestroying()) Release(FDictionary);
}

void TPDFStream::ReplaceDictionary(TPDFDictionary* dictionary) {
    if (!dictionary || dictionary == FDictionary) return;
    TPDFDictionary* old = FDictionary;
    FDictionary = dictionary;
    Hold(dictionary);
    Release(old);
    Owner().FreeObject(old);
}

void TPDFStream::SetRawData(TBytes bytes) {
    FData = std::move(bytes);
    FDataView = {};
    FDataIsView = false;
    const double length = static_cast<double>(FData.size());
    if (auto* number = FDictionary->GetValue("Length", false)) {
        if (auto* numeric = number->As<TPDFNumeric>()) {
            numeric->SetValue(length);
            return;
        }
    }
    FDictionary->SetValue("Length", Owner().NewNumber(length));
}

void TPDFStream::SetStoredDataView(TBytesView bytes) {
    FData.clear();
    FData.shrink_to_fit();
    FDataView = bytes;
    FDataIsView = true;
}

void TPDFStream::SetData(TBytesView bytes, bool compress) {
    if (compress) {
        SetRawData(DeflateBytes(bytes));
        FDictionary->RemoveKey("Filter");
        FDictionary->SetValue("Filter", Owner().NewName("FlateDecode"));
    } else {
        SetRawData(TBytes(bytes));
        FDictionary->RemoveKey("Filter");
    }
}

TBytes TPDFStream::DecodedData() const {
    return DecodeStreamData(*this);
}

void TPDFStream::WriteTo(TBytes& out) const {
    FDictionary->WriteTo(out);
    const TBytesView data = Data();
    out.reserve(out.size() + data.size() + 18);
    out += "stream\n";
    out += data;
    out += "\nendstream";
}

void TPDFStream::Discard() {
    // The dictionary goes only together with the stream, never from under a live stream.
    TPDFStructure& owner = Owner();
    if (!owner.CanFree(this)) return;
    TPDFDictionary* dictionary = FDictionary;
    owner.FreeObject(this);
    owner.FreeObject(dictionary);
}

// ---------------------------------------------------------------------------------------------
// TPDFStructure

TPDFStructure::TPDFStructure() {
    Reset();
}

TPDFStructure::~TPDFStructure() {
    DestroyAll();
}

void TPDFStructure::DestroyAll() {
    FDestroying = true;
    // Destructors do not throw, so one object's end cannot stop the others'.
    for (TPDFObject* object : FRegistry) DestroyObject(object);
    FRegistry.clear();
    FLiveCount = 0;
    for (TCommonList& list : FCommon) {
        list.Names.clear();
        list.First = 0;
        list.Live = 0;
    }
    FDestroying = false;
}

void TPDFStructure::DestroyObject(TPDFObject* object) {
    if (!object) return;
    const std::size_t size = ObjectSize(object->Kind());
    object->~TPDFObject();
    if (KUsePool)
        FPool.deallocate(object, size, alignof(std::max_align_t));
    else
        ::operator delete(object);
}

void TPDFStructure::Reset() {
    DestroyAll();
    FPool.release();
    FRegistry.shrink_to_fit();
    FDecimalPlaces = 4;
}

template <class T, class... Args> T* TPDFStructure::Register(Args&&... args) {
    if (FRegistry.capacity() - FRegistry.size() < KRegistryLowMark) {
        FRegistry.reserve(std::max(FRegistry.size() + KRegistrySpare, FRegistry.capacity() * 2));
    }
    // Objects live in the structure's pools: one allocation per block of objects instead of
    // one per object; a freed object's place is taken by a later one.
    void* memory =
        KUsePool ? FPool.allocate(sizeof(T), alignof(std::max_align_t)) : ::operator new(sizeof(T));
    T* object = ::new (memory) T(std::forward<Args>(args)...);
    object->FRegistryIndex = FRegistry.size();
    FRegistry.push_back(object);
    ++FLiveCount;
    return object;
}

bool TPDFStructure::CanFree(const TPDFObject* object) const {
    if (!object || object->FOwner != this) return false;
    if (object->FRegistryIndex >= FRegistry.size() || FRegistry[object->FRegistryIndex] != object)
        return false;
    if (object->FHolders > 0) return false;
    if (const auto* name = object->As<TPDFName>()) return !name->Kept();
    return true;
}

void TPDFStructure::FreeObject(TPDFObject* object) {
    if (!CanFree(object)) return;
    FRegistry[object->FRegistryIndex] = nullptr;
    --FLiveCount;
    DestroyObject(object);
    // Freed places are squeezed out once they are many, keeping creation order.
    if (FRegistry.size() > 4096 && FLiveCount < FRegistry.size() / 2) CompactRegistry();
}

void TPDFStructure::FreeTree(TPDFObject* object) {
    // Iterative, so that a deeply nested object costs no stack. A child is taken up only once
    // the last container holding it is gone (it is then listed once, however many times that
    // container held it), so nothing is freed twice or from under a holder.
    std::vector<TPDFObject*> pending{object};
    std::vector<TPDFObject*> children;
    while (!pending.empty()) {
        TPDFObject* current = pending.back();
        pending.pop_back();
        if (!CanFree(current)) continue;
        children.clear();
        if (const auto* array = current->As<TPDFArray>()) {
            children = array->Items();
        } else if (const auto* dictionary = current->As<TPDFDictionary>()) {
            for (const TPDFDictionary::TEntry& entry : dictionary->Entries()) {
                children.push_back(entry.Key);
                children.push_back(entry.Value);
            }
        } else if (const auto* stream = current->As<TPDFStream>()) {
            children.push_back(stream->Dictionary());
        }
        FreeObject(current);
        std::sort(children.begin(), children.end());
        children.erase(std::unique(children.begin(), children.end()), children.end());
        for (TPDFObject* child : children) {
            if (child && child->FHolders == 0) pending.push_back(child);
        }
    }
}

void TPDFStructure::CompactRegistry() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < FRegistry.size(); ++from) {
        TPDFObject* object = FRegistry[from];
        if (!object) continue;
        object->FRegistryIndex = to;
        FRegistry[to++] = object;
    }
    FRegistry.resize(to);
}

void TPDFStructure::ListCommonName(TPDFName* name) {
    name->FCommonSlot = -1;
    const int slot = CommonNameIndex(name->Value());
    if (slot < 0) return;
    TCommonList& list = FCommon[static_cast<std::size_t>(slot)];
    name->FCommonSlot = slot;
    // Lists stay in creation order; a renamed older name is inserted at its place.
    std::size_t pos = list.Names.size();
    while (pos > list.First && list.Names[pos - 1] &&
           list.Names[pos - 1]->FRegistryIndex > name->FRegistryIndex) {
        --pos;
    }
    list.Names.insert(list.Names.begin() + static_cast<std::ptrdiff_t>(pos), name);
    ++list.Live;
    for (std::size_t i = pos; i < list.Names.size(); ++i) {
        if (list.Names[i]) list.Names[i]->FCommonPos = i;
    }
}

void TPDFStructure::CompactCommonList(TCommonList& list) {
    std::size_t to = 0;
    for (TPDFName* name : list.Names) {
        if (!name) continue;
        name->FCommonPos = to;
        list.Names[to++] = name;
    }
    list.Names.resize(to);
    list.First = 0;
}

void TPDFStructure::UnlistCommonName(TPDFName* name) {
    if (FDestroying || name->FCommonSlot < 0) return;
    TCommonList& list = FCommon[static_cast<std::size_t>(name->FCommonSlot)];
    if (name->FCommonPos < list.Names.size() && list.Names[name->FCommonPos] == name) {
        list.Names[name->FCommonPos] = nullptr;
        --list.Live;
        // Names parsed and freed one object after another would otherwise leave a place each.
        if (list.Names.size() > 64 && list.Live < list.Names.size() / 2) CompactCommonList(list);
    }
    name->FCommonSlot = -1;
}

TPDFNull* TPDFStructure::NewNull() {
    return Register<TPDFNull>(*this);
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
    return Register<TPDFBoolean>(*this, value);
}

TPDFNumeric* TPDFStructure::NewNumber(double value) {
    return Register<TPDFNumeric>(*this, value);
}

TPDFString* TPDFStructure::NewString(TBytes bytes, TPDFStringForm form) {
    return Register<TPDFString>(*this, std::move(bytes), form);
}

TPDFName* TPDFStructure::NewName(TBytes text) {
    TPDFName* name = Register<TPDFName>(*this, std::move(text));
    ListCommonName(name);
    return name;
}

TPDFDictionary* TPDFStructure::NewDictionary() {
    return Register<TPDFDictionary>(*this);
}

TPDFArray* TPDFStructure::NewArray() {
    return Register<TPDFArray>(*this);
}

TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<std::int64_t>& integers) {
    TPDFArray* array = NewArray();
    array->Reserve(integers.size());
    for (std::int64_t value : integers) array->Add(NewNumber(static_cast<double>(value)));
    return array;
}

TPDFStream* TPDFStructure::NewStream(TBytesView data, bool compress) {
    TPDFStream* stream = Register<TPDFStream>(*this);
    stream->SetData(data, compress);
    return stream;
}

TPDFIndRef* TPDFStructure::NewReference(std::int32_t number, std::int32_t generation) {
    return Register<TPDFIndRef>(*this, number, generation);
}

TPDFName* TPDFStructure::SharedName(TBytesView text) {
    TPDFName* name = nullptr;
    const int slot = CommonNameIndex(text);
    if (slot >= 0) {
        TCommonList& list = FCommon[static_cast<std::size_t>(slot)];
        while (list.First < list.Names.size() && !list.Names[list.First]) ++list.First;
        if (list.First < list.Names.size()) name = list.Names[list.First];
    }
    if (!name) name = NewName(TBytes(text));
    name->FKept = true;
    return name;
}

} // namespace vellix
