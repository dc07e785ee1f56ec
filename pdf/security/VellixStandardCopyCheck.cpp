// The standard handler's part of the check of a saved copy: the copy's encryption dictionary
// must say what this document's says; a document encrypted anew must open with its owner and
// user passwords to one file key, and not with another password; a document saved with the
// encryption it was opened with must carry the same password entries.
#include "pdf/security/VellixStandardSecurityHandler.h"

#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"

namespace vellix {

namespace {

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

} // namespace

std::string TPDFStandardSecurityHandler::CheckCopy(TPDFSecurityHandler& copy) {
    auto* standard = dynamic_cast<TPDFStandardSecurityHandler*>(&copy);
    if (!standard) return "its encryption dictionary does not give the level asked";
    const TPDFEncryption& want = FParameters;
    const TPDFEncryption& got = standard->FParameters;
    if (got.V != want.V || got.R != want.R || got.KeyLength != want.KeyLength ||
        got.Cipher != want.Cipher || got.EncryptMetadata != want.EncryptMetadata)
        return "its encryption dictionary does not give the level asked";
    const TPDFSecurityState& mine = FState;
    if (got.P != want.P || (mine.PreparedForEncryption && got.P != mine.PermissionWord))
        return "its encryption dictionary does not give the permissions asked";
    TPDFSecurityState& theirs = standard->FState;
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
    if (!standard->CheckUserPassword(user)) return "the user password does not open it";
    TBytes userKey = theirs.FileKey;
    const bool ownerOpens = standard->CheckOwnerPassword(owner);
    const bool sameKey = ownerOpens && theirs.FileKey == userKey;
    WipeBytes(userKey.data(), userKey.size());
    if (!ownerOpens) return "the owner password does not open it as owner";
    if (!sameKey) return "its owner and user passwords give different keys";
    if (!PermsMatch(got, theirs.FileKey)) return "its Perms entry does not hold its permissions";
    TBytes key = theirs.FileKey;
    TBytes wrong = WrongPassword(owner, user);
    const bool wrongOpens =
        standard->CheckOwnerPassword(wrong) || standard->CheckUserPassword(wrong);
    WipeBytes(wrong.data(), wrong.size());
    // The key of the passwords again, for the objects.
    WipeBytes(theirs.FileKey.data(), theirs.FileKey.size());
    theirs.FileKey = std::move(key);
    if (wrongOpens) return "a wrong password opens it";
    return {};
}

} // namespace vellix
