// Slots: the raw text of an indirect object (from the file or from its object stream), the
// parse on first use, the detection of stream data and the object stream cache.
#include "pdf/document/VellixDocument.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixLexer.h"
#include "pdf/objects/VellixNumberText.h"

#include <algorithm>
#include <limits>

namespace vellix {

namespace {

bool IsBlank(unsigned char c) {
    return c == 0x00 || c == 0x09 || c == 0x0C || c == 0x20;
}

bool IsDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// Reads an integer from the front of text, consuming it: junk before the number is
// skipped, the text's last byte is never taken, and a text with a point reads as 0.
std::int64_t ConsumeNumber(TBytesView& text) {
    while (text.size() > 1 && !IsDigitOrPoint(text.front())) text.remove_prefix(1);
    if (text.size() <= 1) return 0;
    std::size_t n = 0;
    while (n + 1 < text.size() && IsDigitOrPoint(text[n])) ++n;
    const TBytesView digits = text.substr(0, n);
    text.remove_prefix(n);
    if (digits.empty() || digits.size() > 18 || digits.find('.') != TBytesView::npos) return 0;
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// The first position from at on that holds no whitespace (the text's length when none does).
std::size_t PastWhitespace(TBytesView text, std::size_t at) {
    while (at < text.size() && IsPDFWhitespace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

void SkipWhitespaceKeepingLast(TBytesView& text) {
    while (text.size() > 1 && IsPDFWhitespace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
}

// The "obj" keyword (or whatever stands in its place) at the front of text, consumed.
TBytesView ConsumeKeyword(TBytesView& text) {
    SkipWhitespaceKeepingLast(text);
    if (text.size() <= 1) return {};
    TBytesView keyword;
    if (text.starts_with("obj(") || text.starts_with("obj<<") || text.starts_with("obj[") ||
        text.starts_with("obj/")) {
        keyword = text.substr(0, 3);
    } else {
        std::size_t end = 0;
        while (end < text.size() && !IsPDFWhitespace(static_cast<unsigned char>(text[end]))) ++end;
        keyword = end < text.size() ? text.substr(0, end) : TBytesView();
    }
    text.remove_prefix(keyword.size());
    SkipWhitespaceKeepingLast(text);
    return keyword;
}

// The length of text up to the end of its count-th whitespace-separated token (all of it
// when it holds fewer).
std::int64_t LengthOfTokens(TBytesView text, std::int64_t count) {
    std::size_t at = 0;
    for (std::int64_t token = 0; token < count; ++token) {
        while (at < text.size() && IsPDFWhitespace(static_cast<unsigned char>(text[at]))) ++at;
        if (at == text.size()) break;
        while (at < text.size() && !IsPDFWhitespace(static_cast<unsigned char>(text[at]))) ++at;
    }
    return static_cast<std::int64_t>(at);
}

// Sets a stream's "Length" to n as a direct number.
void SetDirectLength(TPDFStream& stream, std::size_t n) {
    TPDFDictionary& dictionary = *stream.Dictionary();
    if (auto* length = dictionary.GetValue("Length", false)) {
        if (auto* number = length->As<TPDFNumeric>()) {
            number->SetValue(static_cast<double>(n));
            return;
        }
    }
    // The entry replaced (a reference to the length's object, say) was parsed with this
    // stream and nothing else refers to it: it goes.
    const std::ptrdiff_t at = dictionary.IndexOf("Length");
    const TPDFDictionary::TEntry replaced =
        at >= 0 ? dictionary.EntryAt(static_cast<std::size_t>(at)) : TPDFDictionary::TEntry{};
    dictionary.SetValue("Length", stream.Owner().NewNumber(static_cast<double>(n)));
    stream.Owner().FreeTree(replaced.Key);
    stream.Owner().FreeTree(replaced.Value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPDFIndObj

void TPDFIndObj::SetValue(TPDFObject* value) {
    if (FValue) TPDFStructure::ReleaseObject(FValue);
    FValue = value;
    // The slot counts as a holder, so the structure never frees an indirect object's value.
    TPDFStructure::HoldObject(FValue);
    Parsed = true;
    Plain = true;
}

TPDFObject* TPDFIndObj::SlotValue() {
    if (!Parsed) ParseSlot();
    if (!Plain) DecryptSlot();
    return FValue;
}

void TPDFIndObj::ParseSlot() {
    FDocument->ParseSlotValue(*this);
}

void TPDFIndObj::ForgetValue(bool plain) {
    TPDFObject* value = FValue;
    FValue = nullptr;
    Parsed = false;
    Plain = plain;
    if (!value) return;
    TPDFStructure::ReleaseObject(value);
    FDocument->Structure().FreeTree(value);
}

void TPDFIndObj::DecryptSlot() {
    if (!FValue || Plain) return;
    if (!FDocument->ReadingHandler()) return;
    Plain = true;
    FDocument->DecryptObjectValue(FValue, ObjectNumber, Generation);
}

// ---------------------------------------------------------------------------------------------
// Raw text and parsing

TBytes TPDFDocument::RawObjectText(const TPDFIndObj& slot) {
    if (!slot.Compressed) {
        if (slot.RawStart < 0 || slot.RawLength <= 0) return {};
        const auto start = static_cast<std::size_t>(slot.RawStart);
        if (start >= FFileBytes.size()) return {};
        return TBytes(FFileBytes.View().substr(start, static_cast<std::size_t>(slot.RawLength)));
    }
    TBytes text;
    AppendIntegerText(text, slot.ObjectNumber);
    text += ' ';
    AppendIntegerText(text, slot.Generation);
    text += " obj\r";
    const std::optional<TBytesView> member = MemberText(slot);
    if (!member) return text + "null\rendobj";
    text += *member;
    return text;
}

std::optional<TBytesView> TPDFDocument::MemberText(const TPDFIndObj& slot) {
    TPDFIndObj* container = FindSlot(slot.ContainerNumber);
    if (!slot.Compressed || !container || container == &slot) return std::nullopt;
    TPDFObjectStream* cache = ObjectStreamOf(*container);
    if (!cache || !cache->IndexArray) return std::nullopt;

    const std::int64_t i = slot.ContainerIndex;
    const TPDFArray& index = *cache->IndexArray;
    if (cache->First <= 0 || cache->Count <= 0 || i < 0 || i >= cache->Count ||
        static_cast<std::int64_t>(index.Count()) / 2 < cache->Count)
        return std::nullopt;
    const auto at = [&](std::int64_t k) -> const TPDFNumeric* {
        const TPDFObject* item = index.ItemAt(static_cast<std::size_t>(k));
        return item ? item->As<TPDFNumeric>() : nullptr;
    };
    const TPDFNumeric* number = at(2 * i);
    if (!number || number->IntegerValue() != slot.ObjectNumber) return std::nullopt;
    const TPDFNumeric* startItem = at(2 * i + 1);
    if (!startItem) return std::nullopt;
    const std::int64_t start = startItem->IntegerValue();
    std::int64_t end = static_cast<std::int64_t>(cache->DecodedData.size());
    if (i < cache->Count - 1) {
        if (const TPDFNumeric* next = at(2 * i + 3)) end = next->IntegerValue();
    }
    // The object's text runs from its offset after "First" to the next object's offset. The
    // numbers are the file's: they are compared before they are added, so none overflows.
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
    if (start > Largest - cache->First) return TBytesView();
    const std::int64_t from = cache->First + start;
    const std::int64_t dataSize = static_cast<std::int64_t>(cache->DecodedData.size());
    if (end <= start || from < 0 || from >= dataSize) return TBytesView();
    const std::int64_t available = dataSize - from;
    const std::int64_t wanted = start < 0 && end > Largest + start ? available : end - start;
    return TBytesView(cache->DecodedData)
        .substr(static_cast<std::size_t>(from),
                static_cast<std::size_t>(std::min(wanted, available)));
}

TPDFObjectStream* TPDFDocument::ObjectStreamOf(TPDFIndObj& container) {
    TPDFObject* value = container.SlotValue();
    auto* stream = value ? value->As<TPDFStream>() : nullptr;
    if (!stream) return nullptr;
    const TPDFObject* type = stream->Dictionary()->GetValue("Type", false);
    const TPDFName* typeName = type ? type->As<TPDFName>() : nullptr;
    if (!typeName || typeName->Value() != "ObjStm") return nullptr;
    if (auto* cached = dynamic_cast<TPDFObjectStream*>(stream->Attached())) return cached;

    if (EncryptionState() == 1) container.DecryptSlot();
    while (FObjectStreams.size() >= MaxDecodedObjectStreams) DropOldestObjectStream();
    auto cache = std::make_unique<TPDFObjectStream>();
    cache->Container = &container;
    const TPDFDictionary& dictionary = *stream->Dictionary();
    const auto numberOr0 = [&](TBytesView key) -> std::int64_t {
        const TPDFObject* v = dictionary.GetValue(key, true);
        const TPDFNumeric* n = v ? v->As<TPDFNumeric>() : nullptr;
        return n ? n->IntegerValue() : 0;
    };
    cache->First = numberOr0("First");
    cache->Count = numberOr0("N");
    // Decoded object streams stay in memory until the document ends or a save that decoded
    // them has written their objects, and their headers become objects of about 64 bytes per
    // number: both are charged to one budget that grows with the file (and refunded when they
    // go), so a small file of decompression bombs cannot take the memory.
    const std::size_t budget =
        std::max(MinObjectStreamBudget, ObjectStreamBudgetPerFileByte * FFileBytes.size());
    const auto room = [&] { return budget > FObjectStreamCost ? budget - FObjectStreamCost : 0; };
    cache->DecodedData = DecodeStreamData(*stream, room());
    cache->Cost = cache->DecodedData.size();
    FObjectStreamCost += cache->Cost;
    // A header that the budget cannot pay for whole is cut short, and the stream's objects
    // then read as null.
    // Only the first 2N numbers of the header are ever used: the text after them is not
    // parsed, so a header padded with millions of numbers costs what the stream holds.
    const std::int64_t headerLength = std::min<std::int64_t>(
        {cache->First, static_cast<std::int64_t>(cache->DecodedData.size()),
         static_cast<std::int64_t>(room() / HeaderCostPerByte),
         LengthOfTokens(
             cache->DecodedData,
             2 * std::clamp<std::int64_t>(cache->Count, 0,
                                          static_cast<std::int64_t>(cache->DecodedData.size())))});
    if (cache->First > 0 && headerLength > 0) {
        TBytes header = "[ ";
        header.append(cache->DecodedData, 0, static_cast<std::size_t>(headerLength));
        header += " ]";
        const std::size_t headerCost = static_cast<std::size_t>(headerLength) * HeaderCostPerByte;
        cache->Cost += headerCost;
        FObjectStreamCost += headerCost;
        cache->IndexArray = FStructure.ParseText(header)->As<TPDFArray>();
    }
    if (cache->IndexArray) TPDFStructure::HoldObject(cache->IndexArray);
    stream->SetAttached(cache.get());
    FObjectStreams.push_back(std::move(cache));
    return FObjectStreams.back().get();
}

void TPDFDocument::DropObjectStream(TPDFIndObj& container) {
    auto* stream = container.Value() ? container.Value()->As<TPDFStream>() : nullptr;
    if (!stream || !stream->Attached()) return;
    // Object streams are dropped in about the order they were decoded, so the search starts
    // at the newest.
    const auto found =
        std::find_if(FObjectStreams.rbegin(), FObjectStreams.rend(),
                     [&](const auto& cache) { return cache.get() == stream->Attached(); });
    stream->SetAttached(nullptr);
    if (found == FObjectStreams.rend()) return;
    TPDFObjectStream& cache = **found;
    FObjectStreamCost -= std::min(FObjectStreamCost, cache.Cost);
    if (cache.IndexArray) {
        TPDFStructure::ReleaseObject(cache.IndexArray);
        FStructure.FreeTree(cache.IndexArray);
    }
    FObjectStreams.erase(std::next(found).base());
}

void TPDFDocument::FinishedWithSlotText(const TPDFIndObj& slot) {
    if (slot.Compressed || slot.RawStart < 0 || slot.RawLength <= 0 ||
        static_cast<std::size_t>(slot.RawStart) >= FFileBytes.size())
        return;
    FFileBytes.Finished(FFileBytes.View().substr(static_cast<std::size_t>(slot.RawStart),
                                                 static_cast<std::size_t>(slot.RawLength)));
}

void TPDFDocument::DropOldestObjectStream() {
    if (FObjectStreams.empty()) return;
    TPDFObjectStream& oldest = *FObjectStreams.front();
    TPDFIndObj& container = *oldest.Container;
    const auto* stream = container.Value() ? container.Value()->As<TPDFStream>() : nullptr;
    if (stream && stream->Attached() == &oldest) {
        DropObjectStream(container);
        return;
    }
    // The stream it was decoded from is gone (its slot has another value now): nothing refers
    // to it.
    FObjectStreamCost -= std::min(FObjectStreamCost, oldest.Cost);
    if (oldest.IndexArray) {
        TPDFStructure::ReleaseObject(oldest.IndexArray);
        FStructure.FreeTree(oldest.IndexArray);
    }
    FObjectStreams.erase(FObjectStreams.begin());
}

void TPDFDocument::ForgetSaveParse(std::size_t index, TSlotState before) {
    if (index >= FSlots.size() || before.Parsed) return;
    TPDFIndObj& slot = *FSlots[index];
    if (!slot.Parsed) return;
    DropObjectStream(slot);
    slot.ForgetValue(before.Plain);
}

void TPDFDocument::ParseSlotValue(TPDFIndObj& slot) {
    slot.Parsed = true;
    if (slot.Compressed) slot.Plain = true; // its object stream was decrypted as a whole
    TPDFObject* value = nullptr;
    // Parses nest when a stream's length or an object's object stream is another object; a
    // hostile chain of them ends here instead of exhausting the stack.
    if (FNestedParses < MaxNestedSlotParses) {
        ++FNestedParses;
        try {
            value = ParseRawText(slot);
        } catch (...) {
            --FNestedParses;
            throw;
        }
        --FNestedParses;
    }
    if (!value && FNestedParses >= MaxNestedSlotParses)
        AddLoadWarning("object " + std::to_string(slot.ObjectNumber) +
                       " cannot be read: its stream's Length leads through too many other "
                       "objects");
    if (!value) value = FStructure.NewNull();
    const bool plain = slot.Plain;
    slot.SetValue(value);
    slot.Plain = plain;
}

TPDFObject* TPDFDocument::ParseRawText(TPDFIndObj& slot) {
    // Objects of the file are read in place; objects of object streams from their text.
    TBytes storage;
    TBytesView raw;
    if (slot.Compressed) {
        storage = RawObjectText(slot);
        raw = storage;
    } else if (slot.RawStart >= 0 && slot.RawLength > 0 &&
               static_cast<std::size_t>(slot.RawStart) < FFileBytes.size()) {
        raw = FFileBytes.View().substr(static_cast<std::size_t>(slot.RawStart),
                                       static_cast<std::size_t>(slot.RawLength));
    }
    TBytesView text = raw;
    // An offset inside another header's number ("3 0 obj" one byte into "13 0 obj") reads as
    // a header of the right number, and readers take the other object for this one: no copy
    // can show what they show, so the document is refused (at its load or its save).
    if (!slot.Compressed && slot.RawStart > 0 && !raw.empty() && IsDigitOrPoint(raw.front()) &&
        IsDigitOrPoint(FFileBytes.View()[static_cast<std::size_t>(slot.RawStart - 1)])) {
        // Where other entries miss their objects too, readers rebuild the whole table from
        // the objects in the file, and so is this one found.
        if (OtherEntriesMissTheirObjects(slot) && RelocateByScan(slot)) return ParseRawText(slot);
        if (FUnmatchable.empty())
            FUnmatchable = "the cross-reference entry of object " +
                           std::to_string(slot.ObjectNumber) +
                           " points inside the header of "
                           "another object at byte " +
                           std::to_string(slot.RawStart) + ", which readers take for it";
        return nullptr;
    }
    const std::int64_t number = ConsumeNumber(text);
    const std::int64_t generation = ConsumeNumber(text);
    const bool header = number == slot.ObjectNumber && ConsumeKeyword(text) == "obj";
    if (!header) {
        // The entry does not lead to the object: the object's last definition in the file,
        // when a scan of the file finds one, is read instead.
        if (slot.Compressed || !RelocateByScan(slot)) return nullptr;
        return ParseRawText(slot);
    }
    if (generation != slot.Generation) {
        // Readers take an object whose header has another generation than its entry; it
        // keeps the entry's generation (the one references use), unless the entry says
        // 65535, which marks a free entry and is no generation of an object in use.
        AddLoadWarning("object " + std::to_string(number) + " has generation " +
                       std::to_string(generation) + " in the file and " +
                       std::to_string(slot.Generation) + " in its cross-reference entry");
        if (slot.Generation >= 65535) slot.Generation = static_cast<std::int32_t>(generation);
    }

    const TPDFParseResult parsed = FStructure.ParseObject(text);
    if (parsed.Unreadable > 0) {
        const std::string object = "object " + std::to_string(slot.ObjectNumber);
        const std::string where =
            slot.Compressed
                ? "in object stream " + std::to_string(slot.ContainerNumber)
                : "at byte " + std::to_string(slot.RawStart + (text.data() - raw.data()) +
                                              static_cast<std::int64_t>(parsed.FirstUnreadable));
        // Readers read such an object as null too: the copy leaves it out, and says so.
        if (parsed.Object->As<TPDFNull>())
            AddLoadWarning(object + " cannot be read (no object " + where +
                           "); it reads as null and is left out");
        else
            AddLoadWarning(object + " holds text that is no object " + where +
                           "; it was passed over and the rest of the object kept");
    }
    if (FRebuilding && !slot.Compressed) {
        TBytesView rest = text.substr(std::min(parsed.Consumed, text.size()));
        while (!rest.empty() && IsPDFWhitespace(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
        if (!rest.empty() && !rest.starts_with("endobj") && !rest.starts_with("stream"))
            FPartlyRead.insert(slot.ObjectNumber);
    }
    auto* dictionary = parsed.Object->As<TPDFDictionary>();
    if (!dictionary) return parsed.Object;
    if (HoldsStreamInside(text, parsed, *dictionary)) {
        // A stream may only stand as an object of its own. Readers part ways on such an
        // object (one reads it as null, one cannot load it, one keeps the dictionary around
        // the stream), so no copy can show what they all show: the document is refused.
        if (FUnmatchable.empty())
            FUnmatchable = "object " + std::to_string(slot.ObjectNumber) +
                           " holds a stream inside it, where a stream cannot stand, and "
                           "readers do not show it alike";
        FStructure.FreeTree(dictionary);
        return FStructure.NewNull();
    }
    FReadingCutStream = FRebuilding && slot.ObjectNumber == FCutObjectStream;
    const auto extent = FindStreamData(text, parsed.Consumed, *dictionary);
    FReadingCutStream = false;
    if (!extent) return dictionary;
    const TPDFObject* resolvedLength = dictionary->GetValue("Length", true);
    if (!resolvedLength || !resolvedLength->As<TPDFNumeric>()) {
        AddLoadWarning("object " + std::to_string(slot.ObjectNumber) +
                       " is a stream without a usable Length; its data was taken up to " +
                       (extent->EndedBy ? extent->EndedBy : "its end"));
    } else if (extent->EndedBy) {
        // The data's end was found as readers find it; its length is what they take.
        const std::int64_t declared = resolvedLength->As<TPDFNumeric>()->IntegerValue();
        const std::string object = "object " + std::to_string(slot.ObjectNumber);
        if (static_cast<std::int64_t>(extent->Length) == declared)
            AddLoadWarning(object + "'s stream has no endstream; the " + std::to_string(declared) +
                           " bytes its Length says end where " + extent->EndedBy + " begins");
        else
            AddLoadWarning(object + "'s stream data does not end where its Length of " +
                           std::to_string(declared) + " says; " + std::to_string(extent->Length) +
                           " bytes up to " + extent->EndedBy + " were taken");
    }

    const TBytesView data = text.substr(std::min(extent->Start, text.size()), extent->Length);
    TPDFStream* stream = FStructure.NewStream({}, false);
    TPDFObject* emptyLength = stream->Dictionary()->GetValue("Length", false);
    stream->Dictionary()->Assign(*dictionary);
    // The entries are the stream dictionary's now: the dictionary they were parsed into and
    // the new stream's own "Length" go.
    FStructure.FreeObject(dictionary);
    FStructure.FreeTree(emptyLength);
    if (slot.Compressed) {
        stream->SetRawData(TBytes(data));
    } else {
        // Data of the file is referred to, not copied: the file bytes stay in memory as
        // long as the document's objects.
        stream->SetStoredDataView(data);
    }
    SetDirectLength(*stream, data.size());
    return stream;
}

bool TPDFDocument::HoldsStreamInside(TBytesView text, const TPDFParseResult& parsed,
                                     const TPDFDictionary& dictionary) {
    // The dictionary never closed and its last value is a dictionary: the "stream" after it
    // belongs to that inner dictionary, a stream written inside another object.
    if (parsed.Closed || dictionary.Count() == 0) return false;
    const TPDFObject* last = dictionary.EntryAt(dictionary.Count() - 1).Value;
    if (!last || !last->As<TPDFDictionary>()) return false;
    TBytesView rest = text.substr(std::min(parsed.Consumed, text.size()));
    while (!rest.empty() && IsPDFWhitespace(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    return rest.starts_with("stream");
}

std::optional<TPDFStreamExtent> TPDFDocument::FindStreamData(TBytesView text, std::size_t consumed,
                                                             const TPDFDictionary& dictionary) {
    const std::size_t length = text.size();
    if (text.find("stream") == TBytesView::npos) return std::nullopt;
    if (consumed + 1 > length || length - consumed - 1 < 13) return std::nullopt;

    std::size_t p = text.find("stream", consumed);
    if (p == TBytesView::npos) return std::nullopt;
    // A "stream" after the object's "endobj" is another object's: the text of an object whose
    // successor has no known offset runs on into it.
    if (text.substr(consumed, p - consumed).find("endobj") != TBytesView::npos) return std::nullopt;
    p += 6;
    while (p < length && IsBlank(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= length) return std::nullopt;
    if (text[p] == '\r') {
        ++p;
        if (p < length && text[p] == '\n') ++p;
    } else if (text[p] == '\n') {
        ++p;
    } else {
        return std::nullopt;
    }

    // The declared length, through one reference to another object when needed.
    const TPDFObject* lengthObject = dictionary.GetValue("Length", false);
    if (const auto* ref = lengthObject ? lengthObject->As<TPDFIndRef>() : nullptr) {
        TPDFIndObj* lengthSlot = FindSlot(ref->ObjectNumber());
        lengthObject = lengthSlot ? lengthSlot->SlotValue() : nullptr;
    }
    const TPDFNumeric* lengthNumber = lengthObject ? lengthObject->As<TPDFNumeric>() : nullptr;
    // No usable length (missing, or naming an object that is not in the file): the data's
    // end is found as readers find it.
    if (!lengthNumber) return DataToItsEnd(text, p, std::nullopt);
    // A length beyond the text counts as the text's length: both run past its end, and an
    // absurd value must not overflow the arithmetic below.
    const auto declared = static_cast<std::size_t>(std::clamp<std::int64_t>(
        lengthNumber->IntegerValue(), 0, static_cast<std::int64_t>(length)));

    // The declared length leads to "endstream" (after an end of line, perhaps more
    // whitespace): the data is what it says.
    if (declared <= length - p &&
        text.substr(PastWhitespace(text, p + declared)).starts_with("endstream"))
        return TPDFStreamExtent{p, declared};
    return DataToItsEnd(text, p, declared);
}

std::optional<TPDFStreamExtent> TPDFDocument::DataToItsEnd(TBytesView text, std::size_t p,
                                                           std::optional<std::size_t> declared) {
    const std::size_t length = text.size();
    // Readers then find the data's end from the keyword that ends the stream, "endstream", or
    // "endobj" when that comes first (a misspelled or missing "endstream"): the data is every
    // byte before it, the end of line before the keyword included, as they take it.
    const std::size_t endstream = text.find("endstream", p);
    const std::size_t endobj = text.find("endobj", p);
    const std::size_t keyword = std::min(endstream, endobj);
    if (keyword != TBytesView::npos) {
        return TPDFStreamExtent{p, keyword - p,
                                keyword == endstream ? "its endstream" : "its endobj"};
    }
    // The object stream the file ends inside of, while the file is rebuilt: its data runs
    // to the end of the file, so that the objects that decode whole can be used.
    if (FReadingCutStream) return TPDFStreamExtent{p, length - p, "the end of the file"};
    // Neither keyword before the next object: the stated length holds when only whitespace
    // follows it; otherwise the data is everything up to the next object.
    if (declared && *declared <= length - p && PastWhitespace(text, p + *declared) == length)
        return TPDFStreamExtent{p, *declared, "the next object"};
    return TPDFStreamExtent{p, length - p, "the next object"};
}

} // namespace vellix
