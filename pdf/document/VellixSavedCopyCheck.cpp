// The check of a saved copy before it takes its name: the written file is loaded again, opened
// with the passwords it was written with, and every object read back and decrypted is compared
// with the digest the writer took of it in clear. A copy that a reader would show differently
// from what was written never counts as saved.
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixObjectDigest.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixObjectCrypt.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vellix {

namespace {

constexpr const char* KDiffers = "the written copy did not read back the same: ";

// Stream data is decrypted and added to the digest this many bytes at a time, so that a large
// stream is never held decrypted whole.
constexpr std::size_t KCheckPiece = std::size_t{64} << 10;

// The clear bytes of the strings of one object of the copy, with that object's key.
class TCopyStrings final : public TPDFDigestStrings {
public:
    TCopyStrings(TBytesView key, bool aes) : FKey(key), FAES(aes) {}
    TBytesView Clear(const TPDFString& text, TBytes& scratch) override {
        if (FKey.empty()) return text.Value();
        scratch = FAES ? AESDecryptWithIV(FKey, text.Value()) : RC4Crypt(FKey, text.Value());
        return scratch;
    }

private:
    TBytesView FKey;
    bool FAES;
};

std::string ObjectText(std::int32_t number) {
    return "object " + std::to_string(number);
}

} // namespace

std::string TPDFDocument::CheckSavedCopy(const std::string& path) {
    const std::optional<std::u16string> name = Utf8ToUtf16(path);
    if (!name) return std::string(KDiffers) + "its name cannot be read";
    TPDFDocument copy;
    copy.FInspecting = true;
    if (copy.LoadFromFileName(*name) != TPDFLoadStatus::Loaded)
        return std::string(KDiffers) + "it could not be read (" + copy.FLoadReport.Reason + ")";
    if (copy.FLoadReport.Repaired) {
        const std::string what =
            copy.FLoadReport.Warnings.empty() ? "" : " (" + copy.FLoadReport.Warnings[0] + ")";
        return std::string(KDiffers) + "it could be read only after repairs" + what;
    }
    std::string why = CheckCopyEncryption(copy);
    std::vector<bool> decrypted;
    if (why.empty()) why = copy.OpenCopyForCheck(decrypted);
    // What the load read (the cross-reference data, the page tree) is not read again.
    copy.FFileBytes.ReleaseAll();
    if (why.empty()) why = CheckCopyObjects(copy, decrypted);
    if (why.empty() && copy.PageTree().PageCount() != PageTree().PageCount())
        why = "it has " + std::to_string(copy.PageTree().PageCount()) + " pages instead of " +
              std::to_string(PageTree().PageCount());
    return why.empty() ? why : KDiffers + why;
}

std::string TPDFDocument::CheckCopyEncryption(TPDFDocument& copy) {
    const int state = EncryptionState();
    const int copyState = copy.EncryptionState();
    if (copyState != state) {
        if (copyState == 0) return "it is not encrypted";
        return state == 1 ? "its encryption dictionary does not give the level asked"
                          : "it is encrypted";
    }
    if (state != 1) return {};
    // The handler knows what its dictionary and passwords must give; it leaves the copy's
    // handler with the key its objects decrypt with.
    return FSecurityHandler->CheckCopy(*copy.FSecurityHandler);
}

std::string TPDFDocument::OpenCopyForCheck(std::vector<bool>& decrypted) {
    decrypted.assign(FSlots.size(), false);
    if (EncryptionState() != 1) return {};
    // Readers decrypt an object stream's data as a whole, then read its members in clear.
    std::unordered_set<std::int32_t> containers;
    for (const TPDFIndObj* slot : FSlots) {
        if (slot->Compressed && slot->ContainerNumber > 0) containers.insert(slot->ContainerNumber);
    }
    const bool aes = EncryptionParameters().Cipher != TPDFCipherKind::RC4;
    for (const std::int32_t number : containers) {
        const std::size_t at = SlotPosition(number);
        if (at >= FSlots.size() || FSlots[at]->Compressed) continue;
        TPDFIndObj& slot = *FSlots[at];
        // Decoded while the copy was loaded (a stream's length may lie inside), still
        // encrypted: it is decoded again from the clear data.
        DropObjectStream(slot);
        if (!slot.Parsed) slot.ParseSlot();
        auto* stream = slot.Value() ? slot.Value()->As<TPDFStream>() : nullptr;
        if (!stream || StreamDataInClear(*stream, EncryptionParameters())) continue;
        TBytes key = FSecurityHandler->ObjectKey(number, slot.Generation);
        if (key.empty()) continue;
        TBytes clear;
        bool readable = true;
        if (aes) {
            TAESDecryptStream decrypt(key);
            decrypt.Append(clear, stream->Data());
            readable = decrypt.Finish(clear);
        } else {
            clear = RC4Crypt(key, stream->Data());
        }
        WipeBytes(key.data(), key.size());
        if (!readable) return ObjectText(number) + "'s stream data does not decrypt";
        stream->SetRawData(std::move(clear));
        decrypted[at] = true;
    }
    if (OpenPageTree() != TPDFLoadStatus::Loaded)
        return "it could not be read (" + FLoadReport.Reason + ")";
    return {};
}

namespace {

// The objects of a copy compared with what the save wrote, one at a time. RC4 stream data is
// decrypted two streams at a time, as the writer encrypts it: two keystreams take little
// longer than one. A stream's comparison waits until its data is read whole.
class TCopyComparison {
public:
    // release: the copy's data read back, whose pages may go back to the system.
    TCopyComparison(std::vector<TPDFWrittenObject> written, std::function<void(TBytesView)> release)
        : FWritten(std::move(written)), FFound(FWritten.size(), false),
          FRelease(std::move(release)) {}

    // The written objects of number, or an empty range.
    std::pair<std::size_t, std::size_t> WrittenOf(std::int32_t number) const {
        const auto first = std::lower_bound(
            FWritten.begin(), FWritten.end(), number,
            [](const TPDFWrittenObject& a, std::int32_t b) { return a.Number < b; });
        auto last = first;
        while (last != FWritten.end() && last->Number == number) ++last;
        return {static_cast<std::size_t>(first - FWritten.begin()),
                static_cast<std::size_t>(last - FWritten.begin())};
    }

    // The written object of the slot's number where the copy's entry puts it: in the file, or
    // in the object stream the entry names; null when none is there.
    const TPDFWrittenObject* WrittenAs(const TPDFIndObj& slot) const {
        const auto [first, last] = WrittenOf(slot.ObjectNumber);
        for (std::size_t i = first; i < last; ++i) {
            const TPDFWrittenObject& object = FWritten[i];
            if (!slot.Compressed && object.Kind == TPDFEntryKind::InFile) return &object;
            if (slot.Compressed && object.Kind == TPDFEntryKind::InObjectStream &&
                object.Container == slot.ContainerNumber && object.Offset == slot.ContainerIndex)
                return &object;
        }
        return nullptr;
    }

    // Compares a digest read back with the written objects of its number; the reason, or empty.
    std::string Settle(std::int32_t number, std::int32_t generation, std::uint64_t digest,
                       bool readable) {
        const auto [first, last] = WrittenOf(number);
        bool match = false;
        for (std::size_t i = first; i < last; ++i) {
            if (FWritten[i].Generation == std::max(0, generation) && FWritten[i].Digest == digest) {
                match = true;
                FFound[i] = true;
            }
        }
        if (!readable) return ObjectText(number) + "'s stream data does not decrypt";
        return match ? std::string() : ObjectText(number) + " differs";
    }

    // RC4 stream data of an object whose dictionary digest holds, read along the next such
    // stream's; the reason of a stream that proves different, or empty.
    std::string AddRC4Data(std::int32_t number, std::int32_t generation, TBytesView key,
                           TBytesView data, std::unique_ptr<TPDFObjectDigest> digest) {
        TPendingRC4 next{
            std::make_unique<TRC4Stream>(key), std::move(digest), data, 0, number, generation};
        if (!FPending) {
            FPending = std::make_unique<TPendingRC4>(std::move(next));
            return {};
        }
        TPendingRC4& first = *FPending;
        while (first.Rest() > 0 && next.Rest() > 0) {
            const std::size_t count = std::min({KCheckPiece, first.Rest(), next.Rest()});
            FPiece.clear();
            FOtherPiece.clear();
            TRC4Stream::AppendTwo(*first.Cipher, FPiece, first.Data.substr(first.Done, count),
                                  *next.Cipher, FOtherPiece, next.Data.substr(next.Done, count));
            first.Digest->AddData(FPiece);
            next.Digest->AddData(FOtherPiece);
            ReleaseBehind(first, count);
            ReleaseBehind(next, count);
        }
        std::string why;
        if (first.Rest() == 0) {
            why = Settle(first.Number, first.Generation, first.Digest->Value(), true);
            FPending.reset();
        }
        if (next.Rest() == 0) {
            std::string other = Settle(next.Number, next.Generation, next.Digest->Value(), true);
            if (why.empty()) why = std::move(other);
        } else {
            FPending = std::make_unique<TPendingRC4>(std::move(next));
        }
        return why;
    }

    // Reads what is still pending alone, then looks for written objects never read back.
    std::string Finish() {
        if (FPending) {
            TPendingRC4& last = *FPending;
            while (last.Rest() > 0) {
                const std::size_t count = std::min(KCheckPiece, last.Rest());
                FPiece.clear();
                last.Cipher->Append(FPiece, last.Data.substr(last.Done, count));
                last.Digest->AddData(FPiece);
                ReleaseBehind(last, count);
            }
            std::string why = Settle(last.Number, last.Generation, last.Digest->Value(), true);
            FPending.reset();
            if (!why.empty()) return why;
        }
        // Two objects of one number: readers take one, which was compared.
        for (std::size_t i = 0; i < FWritten.size(); ++i) {
            const bool twin =
                (i > 0 && FWritten[i - 1].Number == FWritten[i].Number) ||
                (i + 1 < FWritten.size() && FWritten[i + 1].Number == FWritten[i].Number);
            if (!FFound[i] && !twin) return ObjectText(FWritten[i].Number) + " is missing";
        }
        return {};
    }

    ~TCopyComparison() {
        WipeBytes(FPiece.data(), FPiece.size());
        WipeBytes(FOtherPiece.data(), FOtherPiece.size());
    }

private:
    struct TPendingRC4;
    // Counts count bytes of pending read, whose pages may go back.
    void ReleaseBehind(TPendingRC4& pending, std::size_t count) {
        FRelease(pending.Data.substr(pending.Done, count));
        pending.Done += count;
    }

    struct TPendingRC4 {
        std::unique_ptr<TRC4Stream> Cipher;
        std::unique_ptr<TPDFObjectDigest> Digest;
        TBytesView Data;
        std::size_t Done = 0;
        std::int32_t Number = 0;
        std::int32_t Generation = 0;
        std::size_t Rest() const { return Data.size() - Done; }
    };

    std::vector<TPDFWrittenObject> FWritten; // sorted by number
    std::vector<bool> FFound;
    std::unique_ptr<TPendingRC4> FPending;
    TBytes FPiece, FOtherPiece;
    std::function<void(TBytesView)> FRelease;
};

} // namespace

std::string TPDFDocument::CheckCopyObjects(TPDFDocument& copy, const std::vector<bool>& decrypted) {
    // FWrittenObjects is sorted by number (the writer's table is).
    // The copy's pages go back behind the check, as behind the writer.
    TCopyComparison comparison(std::move(FWrittenObjects),
                               [&copy](TBytesView range) { copy.FFileBytes.Finished(range); });
    const bool encrypted = copy.EncryptionState() == 1;
    const bool aes = copy.EncryptionParameters().Cipher != TPDFCipherKind::RC4;
    TBytes piece, read;
    // The members of each object stream not yet compared: its decoded data goes with the last.
    std::unordered_map<std::int32_t, std::size_t> membersLeft;
    for (const TPDFIndObj* slot : copy.FSlots) {
        if (slot->Compressed && slot->ObjectNumber >= 0) ++membersLeft[slot->ContainerNumber];
    }
    for (std::size_t i = 0; i < copy.FSlots.size(); ++i) {
        TPDFIndObj& slot = *copy.FSlots[i];
        if (slot.ObjectNumber < 0) continue;
        const auto [first, last] = comparison.WrittenOf(slot.ObjectNumber);
        if (first == last) return ObjectText(slot.ObjectNumber) + " was not written by the save";
        const TPDFWrittenObject* written = comparison.WrittenAs(slot);
        if (!written)
            return ObjectText(slot.ObjectNumber) +
                   (slot.Compressed ? " is in another object stream than the save put it in"
                                    : " is not where the save put it");
        // A member copied as text reads back as the same bytes, or it differs.
        if (written->TextDigest) {
            const std::optional<TBytesView> text = copy.MemberText(slot);
            if (!text) return ObjectText(slot.ObjectNumber) + " cannot be read";
            TPDFObjectDigest digest;
            digest.AddData(*text);
            if (std::string why =
                    comparison.Settle(slot.ObjectNumber, slot.Generation, digest.Value(), true);
                !why.empty())
                return why;
            if (--membersLeft[slot.ContainerNumber] == 0) {
                if (TPDFIndObj* container = copy.FindSlot(slot.ContainerNumber))
                    copy.DropObjectStream(*container);
            }
            continue;
        }
        const bool parsedBefore = slot.Parsed;
        if (!slot.Parsed) slot.ParseSlot();
        const TPDFObject* value = slot.Value();
        if (!value) return ObjectText(slot.ObjectNumber) + " cannot be read";

        // The members of an object stream are in clear: its data was decrypted as a whole.
        TBytes key = encrypted && !slot.Compressed
                         ? copy.FSecurityHandler->ObjectKey(slot.ObjectNumber, slot.Generation)
                         : TBytes();
        const auto* stream = value->As<TPDFStream>();
        const bool crossReference = stream && stream->Dictionary()->TypeName() == "XRef";
        TCopyStrings strings(crossReference ? TBytesView() : TBytesView(key), aes);
        auto digest = std::make_unique<TPDFObjectDigest>();
        digest->AddValue(*value, &strings);
        std::string why;
        bool settled = false;
        if (stream) {
            const TBytesView data = stream->Data();
            const bool clear = key.empty() || (i < decrypted.size() && decrypted[i]) ||
                               StreamDataInClear(*stream, copy.EncryptionParameters());
            if (!clear && !aes) {
                why = comparison.AddRC4Data(slot.ObjectNumber, slot.Generation, key, data,
                                            std::move(digest));
                settled = true;
            } else {
                TAESDecryptStream decrypt(clear ? TBytesView() : TBytesView(key));
                // Large data is read with system calls, as the writer reads it.
                const bool readPieces = stream->DataIsView() && data.size() >= KCheckPiece;
                for (std::size_t at = 0; at < data.size(); at += KCheckPiece) {
                    const TBytesView inFile = data.substr(at, KCheckPiece);
                    TBytesView stored = inFile;
                    if (readPieces) {
                        read.resize(stored.size());
                        copy.FFileBytes.CopyOut(stored, read.data());
                        stored = read;
                    }
                    if (clear) {
                        digest->AddData(stored);
                    } else {
                        piece.clear();
                        decrypt.Append(piece, stored);
                        digest->AddData(piece);
                    }
                    copy.FFileBytes.Finished(inFile);
                }
                bool readable = true;
                if (!clear) {
                    piece.clear();
                    readable = decrypt.Finish(piece);
                    digest->AddData(piece);
                }
                WipeBytes(piece.data(), piece.size());
                if (data.size() >= TPDFFileBytes::LargeData) copy.FFileBytes.ReleaseThrough(data);
                why = comparison.Settle(slot.ObjectNumber, slot.Generation, digest->Value(),
                                        readable);
                settled = true;
            }
        }
        WipeBytes(key.data(), key.size());
        if (!settled)
            why = comparison.Settle(slot.ObjectNumber, slot.Generation, digest->Value(), true);
        if (!why.empty()) return why;
        // The object's text goes back too; a stream's data went (or goes) as it was read.
        if (!slot.Compressed && slot.RawStart >= 0 && slot.RawLength > 0 &&
            static_cast<std::size_t>(slot.RawStart) < copy.FFileBytes.size()) {
            TBytesView text = copy.FFileBytes.View().substr(
                static_cast<std::size_t>(slot.RawStart), static_cast<std::size_t>(slot.RawLength));
            if (stream && stream->DataIsView() && stream->Data().data() >= text.data() &&
                stream->Data().data() <= text.data() + text.size())
                text =
                    text.substr(0, static_cast<std::size_t>(stream->Data().data() - text.data()));
            copy.FFileBytes.Finished(text);
        }
        if (!parsedBefore) copy.ForgetSaveParse(i, {false, false});
        if (slot.Compressed && --membersLeft[slot.ContainerNumber] == 0) {
            if (TPDFIndObj* container = copy.FindSlot(slot.ContainerNumber))
                copy.DropObjectStream(*container);
        }
    }
    return comparison.Finish();
}

} // namespace vellix
