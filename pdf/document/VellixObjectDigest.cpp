// The object digest on XXH3 (64 bits): fast enough to run over every byte a save writes.
#include "pdf/document/VellixObjectDigest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vellix {

// Only this file names the XXH3 state type, because the header declares TState without defining
// it.
struct TPDFObjectDigest::TState {
    XXH3_state_t Hash;
};

// The XXH3 state is only valid after XXH3_64bits_reset, so the constructor resets it before any
// value can be added.
TPDFObjectDigest::TPDFObjectDigest() : FState(std::make_unique<TState>()) {
    Reset();
}

TPDFObjectDigest::~TPDFObjectDigest() = default;

void TPDFObjectDigest::Reset() {
    XXH3_64bits_reset(&FState->Hash);
}

// Reading the digest leaves the state as it is, so more data may follow and Value may be called
// again.
std::uint64_t TPDFObjectDigest::Value() const {
    return XXH3_64bits_digest(&FState->Hash);
}

// Pieces carry no length of their own, so data split at any points gives the same digest as the
// whole; an empty piece adds nothing.
void TPDFObjectDigest::AddData(TBytesView piece) {
    if (!piece.empty()) XXH3_64bits_update(&FState->Hash, piece.data(), piece.size());
}

void TPDFObjectDigest::AddKind(TPDFObjectKind kind) {
    const auto code = static_cast<std::uint8_t>(kind);
    XXH3_64bits_update(&FState->Hash, &code, 1);
}

void TPDFObjectDigest::AddCount(std::uint64_t count) {
    XXH3_64bits_update(&FState->Hash, &count, sizeof count);
}

void TPDFObjectDigest::AddBytes(TBytesView bytes) {
    AddCount(bytes.size());
    AddData(bytes);
}

void TPDFObjectDigest::AddDictionary(const TPDFDictionary& dictionary, bool skipLength,
                                     TPDFDigestStrings* strings) {
    // Entries without key or value are written as a comment, which reads back as nothing.
    std::uint64_t count = 0;
    // The count uses the same skip test as the loop below, so it matches the entries added; e.g. a
    // stream dictionary holding Filter, Length and a keyless entry counts 1.
    for (const TPDFDictionary::TEntry& entry : dictionary.Entries())
        if (entry.Key && entry.Value && !(skipLength && entry.Key->Value() == "Length")) ++count;
    AddCount(count);
    for (const TPDFDictionary::TEntry& entry : dictionary.Entries()) {
        if (!entry.Key || !entry.Value || (skipLength && entry.Key->Value() == "Length")) continue;
        AddBytes(entry.Key->Value());
        AddValue(*entry.Value, strings);
    }
}

void TPDFObjectDigest::AddValue(const TPDFObject& value, TPDFDigestStrings* strings) {
    AddKind(value.Kind());
    switch (value.Kind()) {
    case TPDFObjectKind::Null:
        break;
    case TPDFObjectKind::Boolean:
        AddCount(value.As<TPDFBoolean>()->Value() ? 1 : 0);
        break;
    case TPDFObjectKind::Numeric: {
        // The number as written: what a reader of the file gets.
        FScratch.clear();
        value.WriteTo(FScratch);
        AddBytes(FScratch);
        break;
    }
    case TPDFObjectKind::String: {
        const auto& text = *value.As<TPDFString>();
        if (strings) {
            // Clear may return a view into FScratch; AddBytes reads it before FScratch is used
            // again.
            AddBytes(strings->Clear(text, FScratch));
        } else {
            AddBytes(text.Value());
        }
        break;
    }
    case TPDFObjectKind::Name:
        AddBytes(value.As<TPDFName>()->Value());
        break;
    case TPDFObjectKind::Array: {
        const auto& items = value.As<TPDFArray>()->Items();
        AddCount(items.size());
        for (const TPDFObject* item : items) {
            if (item) {
                AddValue(*item, strings);
            } else {
                // A missing item adds the same bytes as an explicit null, so the two digest alike.
                AddKind(TPDFObjectKind::Null);
            }
        }
        break;
    }
    case TPDFObjectKind::Dictionary:
        AddDictionary(*value.As<TPDFDictionary>(), false, strings);
        break;
    case TPDFObjectKind::Stream:
        // Only the dictionary goes in here; the stream's data follows through AddData.
        AddDictionary(*value.As<TPDFStream>()->Dictionary(), true, strings);
        break;
    case TPDFObjectKind::IndRef: {
        const auto& ref = *value.As<TPDFIndRef>();
        // The object number fills the high 32 bits and the generation the low 32; e.g. 12 0 R adds
        // 51539607552.
        AddCount(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ref.ObjectNumber())) << 32) |
            static_cast<std::uint32_t>(ref.Generation()));
        break;
    }
    }
}

} // namespace vellix
