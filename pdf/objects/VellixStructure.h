// The PDF object model: the nine object classes and TPDFStructure, which creates, owns and
// frees them and is the entry of the object parser.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

namespace vellix {

class TPDFStructure;

enum class TPDFObjectKind : std::uint8_t {
    Null,
    Boolean,
    Numeric,
    String,
    Name,
    Array,
    Dictionary,
    Stream,
    IndRef,
};

// How a string is written: "(...)" or "<...>".
enum class TPDFStringForm : std::uint8_t { Literal = 0, Hex = 1 };

// Base of all PDF objects. Objects are created only through the factories of their
// TPDFStructure, which owns them; containers refer to children without owning them.
class TPDFObject {
public:
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;
    virtual ~TPDFObject();

    TPDFStructure& Owner() const { return *FOwner; }
    TPDFObjectKind Kind() const { return FKind; }

    // The object's PDF text, exactly as the writer puts it between "obj" and "endobj".
    TBytes WriteText() const;
    // Appends the object's PDF text to out (the form every writer uses: one output buffer).
    virtual void WriteTo(TBytes& out) const = 0;

    // Hands the object back to its structure for freeing (refused while it is held).
    virtual void Discard();

    // Checked downcast: the object as T, or nullptr when it is of another kind.
    template <class T> T* As() { return FKind == T::KindOf ? static_cast<T*>(this) : nullptr; }
    template <class T> const T* As() const {
        return FKind == T::KindOf ? static_cast<const T*>(this) : nullptr;
    }

protected:
    TPDFObject(TPDFStructure& owner, TPDFObjectKind kind) : FOwner(&owner), FKind(kind) {}

    // Bookkeeping of direct holders, so that the structure refuses to free a held object in
    // constant time instead of asking every live object.
    static void Hold(TPDFObject* child) {
        if (child) ++child->FHolders;
    }
    static void Release(TPDFObject* child) {
        if (child && child->FHolders > 0) --child->FHolders;
    }
    // True while the owner destroys all its objects: children may already be gone.
    bool OwnerDestroying() const;

private:
    friend class TPDFStructure;
    TPDFStructure* FOwner;
    TPDFObjectKind FKind;
    std::uint32_t FHolders = 0;     // live containers holding this object directly
    std::size_t FRegistryIndex = 0; // position in the owner's registry
};

class TPDFNull final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Null;
    explicit TPDFNull(TPDFStructure& owner) : TPDFObject(owner, KindOf) {}
    void WriteTo(TBytes& out) const override;
};

class TPDFBoolean final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Boolean;
    TPDFBoolean(TPDFStructure& owner, bool value) : TPDFObject(owner, KindOf), FValue(value) {}
    bool Value() const { return FValue; }
    void SetValue(bool value) { FValue = value; }
    void WriteTo(TBytes& out) const override;

private:
    bool FValue;
};

class TPDFNumeric final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Numeric;
    TPDFNumeric(TPDFStructure& owner, double value) : TPDFObject(owner, KindOf), FValue(value) {}
    double Value() const { return FValue; }
    // Setting a value makes it a number of the system's own, written at the structure's
    // decimal places.
    void SetValue(double value) {
        FValue = value;
        FFractionDigits = -1;
    }
    // A number read from a file is written back with the fraction digits it was read with,
    // so that values finer than the structure's decimal places (font matrices, say) keep
    // their meaning.
    void SetFractionDigits(int digits) { FFractionDigits = static_cast<std::int8_t>(digits); }
    // The value rounded to the nearest integer, halves to even; saturates at the 64-bit range.
    std::int64_t IntegerValue() const;
    void WriteTo(TBytes& out) const override;

private:
    double FValue;
    std::int8_t FFractionDigits = -1; // -1: the structure's decimal places
};

class TPDFString final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::String;
    TPDFString(TPDFStructure& owner, TBytes value, TPDFStringForm form)
        : TPDFObject(owner, KindOf), FValue(std::move(value)), FForm(form) {}
    const TBytes& Value() const { return FValue; }
    // Replaces the bytes; the writing form stays as it was.
    void SetValue(TBytes value) { FValue = std::move(value); }
    TPDFStringForm Form() const { return FForm; }
    void WriteTo(TBytes& out) const override;

private:
    TBytes FValue;
    TPDFStringForm FForm;
};

class TPDFName final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Name;
    TPDFName(TPDFStructure& owner, TBytes value)
        : TPDFObject(owner, KindOf), FValue(std::move(value)) {}
    ~TPDFName() override;
    // The value without the leading solidus, "#" escapes decoded.
    const TBytes& Value() const { return FValue; }
    void SetValue(TBytes value);
    // A kept name is a shared dictionary key: FreeObject never destroys it.
    bool Kept() const { return FKept; }
    void WriteTo(TBytes& out) const override;

private:
    friend class TPDFStructure;
    TBytes FValue;
    bool FKept = false;
    std::int32_t FCommonSlot = -1; // index of the common name it is listed under, or -1
    std::size_t FCommonPos = 0;    // position in that list
};

class TPDFArray final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Array;
    explicit TPDFArray(TPDFStructure& owner) : TPDFObject(owner, KindOf) {}
    ~TPDFArray() override;

    std::size_t Count() const { return FItems.size(); }
    TPDFObject* ItemAt(std::size_t index) const {
        return index < FItems.size() ? FItems[index] : nullptr;
    }
    const std::vector<TPDFObject*>& Items() const { return FItems; }
    void Add(TPDFObject* object);
    // Ensures room for n further items (a capacity hint).
    void Reserve(std::size_t n) { FItems.reserve(FItems.size() + n); }
    // Offers the old item to FreeObject and stores the new one; ignored out of range.
    void ReplaceItem(std::size_t index, TPDFObject* object);

    void WriteTo(TBytes& out) const override;
    void Discard() override;

private:
    std::vector<TPDFObject*> FItems;
};

class TPDFDictionary final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Dictionary;
    struct TEntry {
        TPDFName* Key;
        TPDFObject* Value;
    };

    explicit TPDFDictionary(TPDFStructure& owner);
    ~TPDFDictionary() override;

    std::size_t Count() const { return FEntries.size(); }
    // (key, value), or (nullptr, nullptr) out of range.
    TEntry EntryAt(std::size_t index) const {
        return index < FEntries.size() ? FEntries[index] : TEntry{nullptr, nullptr};
    }
    const std::vector<TEntry>& Entries() const { return FEntries; }
    // Position of the entry whose key equals text byte for byte, or -1.
    std::ptrdiff_t IndexOf(TBytesView text) const;
    // Replaces key and value in place when the key's text exists, else appends. Returns the
    // position that existed before, or -1 when appended.
    std::ptrdiff_t SetEntry(TPDFName* key, TPDFObject* value);
    // SetEntry with the structure's shared name; refuses this dictionary as its own value.
    void SetValue(TBytesView text, TPDFObject* value);
    // The value or nullptr; with resolve, one level of reference is resolved by the owner.
    TPDFObject* GetValue(TBytesView text, bool resolve = true) const;
    // The integer view of the (resolved) value when it is a number, else fallback.
    std::int64_t GetInteger(TBytesView text, std::int64_t fallback) const;
    // The value of the "Type" entry when it is a name (not resolved), else empty.
    TBytes TypeName() const;
    // Removes the entry; key and value stay owned by the structure.
    void RemoveKey(TBytesView text);
    // Offers every key and value to FreeObject, then empties the dictionary.
    void Clear();
    // Replaces all entries by those of source (shared within one structure, re-parsed across
    // structures).
    void Assign(const TPDFDictionary& source);

    void WriteTo(TBytes& out) const override;
    void Discard() override;

    // Dictionaries of at least this many entries find keys through a hash index instead of a
    // scan, so that parsing a dictionary of n keys costs n look-ups of constant time rather
    // than n scans (hours for the millions of keys a hostile information dictionary can
    // hold). Smaller ones stay plain: a scan of a few keys is as fast and costs no memory.
    static constexpr std::size_t IndexedFromCount = 32;

private:
    struct TKeyIndex;
    // The index of keys; built once the dictionary reaches IndexedFromCount entries, null below.
    void RebuildIndex() const;
    void DropOrRebuildIndex();
    std::ptrdiff_t IndexedPosition(TBytesView text) const;

    std::vector<TEntry> FEntries;
    mutable std::unique_ptr<TKeyIndex> FIndex;
};

// Something the document code attaches to a stream (an object stream's decoded cache). The
// stream does not own it.
class TPDFStreamAttachment {
public:
    virtual ~TPDFStreamAttachment() = default;
};

class TPDFStream final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::Stream;
    explicit TPDFStream(TPDFStructure& owner);
    ~TPDFStream() override;

    TPDFDictionary* Dictionary() const { return FDictionary; }
    // Offers the current dictionary to FreeObject and uses the given one.
    void ReplaceDictionary(TPDFDictionary* dictionary);

    // The data as stored in the file (still encoded).
    TBytesView Data() const { return FDataIsView ? FDataView : TBytesView(FData); }
    // True when the data is the loaded file's own bytes, referred to rather than copied.
    bool DataIsView() const { return FDataIsView; }
    // Stores bytes as they are and sets "Length" to their count (a direct number).
    void SetRawData(TBytes bytes);
    // Stores the data read from a file without touching "Length". The view must stay valid as
    // long as the stream (the document keeps its file bytes for its whole life).
    void SetStoredDataView(TBytesView bytes);
    // Stores bytes, Flate-encoded with compress; "Filter" follows, "DecodeParms" stays.
    void SetData(TBytesView bytes, bool compress);
    // The data with its filters undone.
    TBytes DecodedData() const;

    TPDFStreamAttachment* Attached() const { return FAttached; }
    void SetAttached(TPDFStreamAttachment* attached) { FAttached = attached; }

    void WriteTo(TBytes& out) const override;
    void Discard() override;

private:
    TPDFDictionary* FDictionary;
    TBytes FData;
    TBytesView FDataView;
    bool FDataIsView = false;
    TPDFStreamAttachment* FAttached = nullptr;
};

class TPDFIndRef final : public TPDFObject {
public:
    static constexpr TPDFObjectKind KindOf = TPDFObjectKind::IndRef;
    TPDFIndRef(TPDFStructure& owner, std::int32_t number, std::int32_t generation)
        : TPDFObject(owner, KindOf), FNumber(number), FGeneration(generation) {}
    std::int32_t ObjectNumber() const { return FNumber; }
    std::int32_t Generation() const { return FGeneration; }
    void WriteTo(TBytes& out) const override;

private:
    std::int32_t FNumber;
    std::int32_t FGeneration;
};

// Result of parsing one object: the object (never null) and the bytes consumed. Text the
// parser could not read is counted: a token skipped inside a container (a word where a key
// or value belongs, a stray ")"), or, when nothing at all was read, the text itself. The
// object is then what readers make of it, and its reader may say so.
struct TPDFParseResult {
    TPDFObject* Object;
    std::size_t Consumed;
    std::size_t Unreadable = 0;
    // Offset in the text of the first place counted in Unreadable.
    std::size_t FirstUnreadable = 0;
    // False when the outermost dictionary or array ended without its closer (at a word that
    // frames objects, or at the end of the text).
    bool Closed = true;
};

// Creates, owns and frees every object of one document; entry of the object parser.
class TPDFStructure {
public:
    // Looks up the object that a reference names, or returns nullptr.
    using TResolveHandler =
        std::function<TPDFObject*(std::int32_t number, std::int32_t generation, TPDFIndRef* ref)>;
    // Makes object a new indirect object of the document; returns (number, generation).
    using TNewIndirectHandler =
        std::function<std::pair<std::int32_t, std::int32_t>(TPDFObject* object)>;

    // Parsing stops descending at this depth of nested arrays and dictionaries: a deeper
    // container reads as unreadable text, so hostile nesting cannot overflow the stack.
    static constexpr int MaxNestingDepth = 256;

    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    TResolveHandler OnResolveReference;
    TNewIndirectHandler OnNewIndirectObject;

    // Destroys every live object and sets the decimal places to 4.
    void Reset();
    // Destroys object unless it is not registered here, is a kept name, or is held directly
    // by a live object.
    void FreeObject(TPDFObject* object);
    // Destroys object as FreeObject does, then every object inside it (items, keys, values,
    // a stream's dictionary) that nothing else holds any more: a parsed object that is done
    // with gives all its memory back. Objects held elsewhere and kept names stay.
    void FreeTree(TPDFObject* object);
    // True when FreeObject would destroy object now.
    bool CanFree(const TPDFObject* object) const;
    // Counts an outside holder (a document slot, say) of object, so FreeObject refuses it
    // until the matching ReleaseObject.
    static void HoldObject(TPDFObject* object) {
        if (object) ++object->FHolders;
    }
    static void ReleaseObject(TPDFObject* object) {
        if (object && object->FHolders > 0) --object->FHolders;
    }
    // Digits after the point used when numbers are written.
    int DecimalPlaces() const { return FDecimalPlaces; }
    // Number of live objects (for diagnostics and tests).
    std::size_t LiveCount() const { return FLiveCount; }
    // Counts renames of names (TPDFName::SetValue), so that a dictionary's key index sees
    // that a key's text may have changed under it.
    std::uint64_t NameRenames() const { return FNameRenames; }
    bool Destroying() const { return FDestroying; }

    TPDFNull* NewNull();
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumber(double value);
    TPDFString* NewString(TBytes bytes, TPDFStringForm form = TPDFStringForm::Literal);
    TPDFName* NewName(TBytes text);
    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray();
    TPDFArray* NewIntegerArray(const std::vector<std::int64_t>& integers);
    TPDFStream* NewStream(TBytesView data, bool compress);
    TPDFIndRef* NewReference(std::int32_t number, std::int32_t generation);

    // The name used for dictionary keys: for one of the common names the first live name
    // with that value is reused; the result is always kept.
    TPDFName* SharedName(TBytesView text);

    // Parses one object from text; unreadable text gives a new TPDFNull, and only running
    // out of memory (std::bad_alloc) reaches the caller.
    TPDFParseResult ParseObject(TBytesView text);
    TPDFObject* ParseText(TBytesView text) { return ParseObject(text).Object; }

private:
    friend class TPDFName;
    template <class T, class... Args> T* Register(Args&&... args);
    void Unregister(TPDFObject* object);
    void DestroyAll();
    void DestroyObject(TPDFObject* object);
    void CompactRegistry();
    void ListCommonName(TPDFName* name);
    void UnlistCommonName(TPDFName* name);

    // Objects come from pools of equal-sized blocks, so that a freed object's place is
    // reused by the next one: a document that parses, writes and frees its objects one after
    // another keeps a few pools' worth, not one block per object it ever read.
    std::pmr::unsynchronized_pool_resource FPool;
    std::vector<TPDFObject*> FRegistry; // creation order; nullptr where an object was freed
    std::size_t FLiveCount = 0;
    int FDecimalPlaces = 4;
    // For every common name, the live names with that value in creation order (nullptr where
    // one was freed) and the position of the first that may still be live.
    struct TCommonList {
        std::vector<TPDFName*> Names;
        std::size_t First = 0;
        std::size_t Live = 0; // entries of Names that are not nullptr
    };
    // Squeezes the freed places out of a list once they are the most of it.
    static void CompactCommonList(TCommonList& list);
    std::array<TCommonList, 31> FCommon;
    bool FDestroying = false;
    std::uint64_t FNameRenames = 0;
};

inline bool TPDFObject::OwnerDestroying() const {
    return FOwner->Destroying();
}

// The object a reference names, through its structure's OnResolveReference (nullptr when it
// names nothing); any other object as it is.
inline TPDFObject* Resolved(TPDFObject* object) {
    auto* ref = object ? object->As<TPDFIndRef>() : nullptr;
    if (!ref) return object;
    const auto& handler = ref->Owner().OnResolveReference;
    return handler ? handler(ref->ObjectNumber(), ref->Generation(), ref) : nullptr;
}

// The resolved object as T, or nullptr when it is of another kind.
template <class T> T* ResolvedAs(TPDFObject* object) {
    TPDFObject* resolved = Resolved(object);
    return resolved ? resolved->As<T>() : nullptr;
}

} // namespace vellix
