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
#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixObjectCrypt.h"
#include "pdf/security/VellixSecurityHandler.h"

#include <algorithm>
#include <string>
#include <type_traits>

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

// A password that opens neither as owner nor as user: the owner password (or the user
// password) with its first byte changed, which every revision's key depends on.
TBytes WrongPassword(const TBytes& owner, const TBytes& user) {
    TBytes wrong = owner.empty() ? (user.empty() ? TBytes("x") : user) : owner;
    for (const char flip : {'\x01', '\x02', '\x04'}) {
        TBytes candidate = wrong;
        candidate[0] = static_cast<char>(candidate[0] ^ flip);
        if (candidate != owner && candidate != user) return candidate;
    }
    return wrong + "\x01";
}

// The Perms entry of an AES-256 file decrypted with the file key: the permission word (lowest
// byte first), then "adb" at bytes 9 to 11, as readers check it.
bool PermsMatch(const TPDFEncryption& record, TBytesView fileKey) {
    if (record.Cipher != TPDFCipherKind::AES256 || record.R < 6) return true;
    if (record.Perms.size() < AESBlockSize) return false;
    const TBytes block = AESDecryptCBC(fileKey, TBytes(AESBlockSize, '\0'),
                                       TBytesView(record.Perms).substr(0, AESBlockSize));
    if (block.size() != AESBlockSize || block.substr(9, 3) != "adb") return false;
    std::uint32_t p = 0;
    for (int i = 3; i >= 0; --i) p = (p << 8) | static_cast<std::uint8_t>(block[i]);
    return static_cast<std::int32_t>(p) == record.P;
}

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
    if (why.empty()) why = CheckCopyObjects(copy);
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
    const TPDFEncryption& want = EncryptionParameters();
    const TPDFEncryption& got = copy.EncryptionParameters();
    if (got.V != want.V || got.R != want.R || got.KeyLength != want.KeyLength ||
        got.Cipher != want.Cipher || got.EncryptMetadata != want.EncryptMetadata)
        return "its encryption dictionary does not give the level asked";
    const TPDFSecurityState& mine = SecurityHandler().State();
    if (got.P != want.P || (mine.PreparedForEncryption && got.P != mine.PermissionWord))
        return "its encryption dictionary does not give the permissions asked";
    TPDFSecurityState& theirs = copy.SecurityHandler().State();
    if (!mine.PreparedForEncryption) {
        // A document saved with the encryption it was opened with: the copy must carry the
        // same password entries, and so open with the same passwords to the same key.
        if (got.O != want.O || got.U != want.U || got.OE != want.OE || got.UE != want.UE ||
            got.Perms != want.Perms)
            return "its password entries are not the document's";
        theirs.FileKey = mine.FileKey;
        return {};
    }

    // The password bytes this document was encrypted with; an empty owner password stands
    // for the user password, as the entries were made.
    const TBytes& user = mine.UserPassword;
    const TBytes& owner = mine.OwnerPassword.empty() ? user : mine.OwnerPassword;
    if (!CheckUserPassword(copy, user)) return "the user password does not open it";
    TBytes userKey = theirs.FileKey;
    const bool ownerOpens = CheckOwnerPassword(copy, owner);
    const bool sameKey = ownerOpens && theirs.FileKey == userKey;
    WipeBytes(userKey.data(), userKey.size());
    if (!ownerOpens) return "the owner password does not open it as owner";
    if (!sameKey) return "its owner and user passwords give different keys";
    if (!PermsMatch(got, theirs.FileKey)) return "its Perms entry does not hold its permissions";
    TBytes key = theirs.FileKey;
    TBytes wrong = WrongPassword(owner, user);
    const bool wrongOpens = CheckOwnerPassword(copy, wrong) || CheckUserPassword(copy, wrong);
    WipeBytes(wrong.data(), wrong.size());
    // The key of the passwords again, for the objects.
    WipeBytes(theirs.FileKey.data(), theirs.FileKey.size());
    theirs.FileKey = std::move(key);
    if (wrongOpens) return "a wrong password opens it";
    return {};
}

std::string TPDFDocument::CheckCopyObjects(TPDFDocument& copy) {
    // FWrittenObjects is sorted by number (the writer's table is).
    std::vector<TPDFWrittenObject> written = std::move(FWrittenObjects);
    std::vector<bool> found(written.size(), false);
    const bool encrypted = copy.EncryptionState() == 1;
    const bool aes = copy.EncryptionParameters().Cipher != TPDFCipherKind::RC4;
    TPDFObjectDigest digest;
    TBytes piece;
    for (std::size_t i = 0; i < copy.FSlots.size(); ++i) {
        TPDFIndObj& slot = *copy.FSlots[i];
        if (slot.ObjectNumber < 0) continue;
        const auto [first, last] = std::equal_range(
            written.begin(), written.end(), slot.ObjectNumber,
            [](const auto& a, const auto& b) {
                if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::int32_t>) {
                    return a < b.Number;
                } else {
                    return a.Number < b;
                }
            });
        if (first == last) return ObjectText(slot.ObjectNumber) + " was not written by the save";
        if (slot.Compressed) return ObjectText(slot.ObjectNumber) + " is in an object stream";
        const bool parsedBefore = slot.Parsed;
        if (!slot.Parsed) slot.ParseSlot();
        const TPDFObject* value = slot.Value();
        if (!value) return ObjectText(slot.ObjectNumber) + " cannot be read";

        TBytes key = encrypted ? ObjectKey(copy, slot.ObjectNumber, slot.Generation) : TBytes();
        const auto* stream = value->As<TPDFStream>();
        const bool crossReference = stream && stream->Dictionary()->TypeName() == "XRef";
        TCopyStrings strings(crossReference ? TBytesView() : TBytesView(key), aes);
        digest.Reset();
        digest.AddValue(*value, &strings);
        bool dataReadable = true;
        if (stream) {
            const TBytesView data = stream->Data();
            const bool clear = key.empty() || StreamDataInClear(copy, *stream);
            TRC4Stream rc4(clear || aes ? TBytesView() : TBytesView(key));
            TAESDecryptStream decrypt(clear || !aes ? TBytesView() : TBytesView(key));
            for (std::size_t at = 0; at < data.size(); at += KCheckPiece) {
                const TBytesView stored = data.substr(at, KCheckPiece);
                if (clear) {
                    digest.AddData(stored);
                    continue;
                }
                piece.clear();
                if (aes) {
                    decrypt.Append(piece, stored);
                } else {
                    rc4.Append(piece, stored);
                }
                digest.AddData(piece);
                // The copy's pages go back behind the check, as behind the writer.
                if (at > 0 && at % (4 * KCheckPiece) == 0)
                    copy.FFileBytes.Release(data.substr(at - 4 * KCheckPiece, 4 * KCheckPiece));
            }
            if (!clear && aes) {
                piece.clear();
                dataReadable = decrypt.Finish(piece);
                digest.AddData(piece);
            }
            WipeBytes(piece.data(), piece.size());
            if (stream->DataIsView()) copy.FFileBytes.Release(data);
        }
        WipeBytes(key.data(), key.size());
        const std::uint64_t value64 = digest.Value();
        bool match = false;
        for (auto it = first; it != last; ++it) {
            if (it->Generation == std::max(0, slot.Generation) && it->Digest == value64) {
                match = true;
                found[static_cast<std::size_t>(it - written.begin())] = true;
            }
        }
        if (!dataReadable) return ObjectText(slot.ObjectNumber) + "'s stream data does not decrypt";
        if (!match) return ObjectText(slot.ObjectNumber) + " differs";
        if (!slot.Compressed && slot.RawStart >= 0 && slot.RawLength > 0 &&
            static_cast<std::size_t>(slot.RawStart) < copy.FFileBytes.size())
            copy.FFileBytes.Finished(copy.FFileBytes.View().substr(
                static_cast<std::size_t>(slot.RawStart), static_cast<std::size_t>(slot.RawLength)));
        if (!parsedBefore) copy.ForgetSaveParse(i, {false, false});
    }
    // Two objects of one number: readers take one, which was compared above.
    for (std::size_t i = 0; i < written.size(); ++i) {
        const bool twin = (i > 0 && written[i - 1].Number == written[i].Number) ||
                          (i + 1 < written.size() && written[i + 1].Number == written[i].Number);
        if (!found[i] && !twin) return ObjectText(written[i].Number) + " is missing";
    }
    return {};
}

} // namespace vellix
