#include "pdf/security/VellixKeys.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixPasswordText.h"
#include "pdf/security/VellixRandom.h"

#include <algorithm>

namespace vellix {

namespace {

// Key salts, validation salts and hashes of the AES-256 entries (ISO 32000-2 7.6.4.4).
constexpr std::size_t KHashBytes = 32;
constexpr std::size_t KSaltBytes = 8;
constexpr std::size_t KAES256EntryBytes = KHashBytes + 2 * KSaltBytes; // O and U: 48 bytes
constexpr std::size_t KAES256KeyBytes = 32;

void Wipe(TBytes& bytes) {
    WipeBytes(bytes.data(), bytes.size());
    bytes.clear();
}

TBytes ZeroIV() {
    return TBytes(AESBlockSize, '\0');
}

// count bytes of bytes from position from; zeros where bytes is shorter.
TBytes SliceOrZeros(TBytesView bytes, std::size_t from, std::size_t count) {
    TBytes slice(count, '\0');
    if (from < bytes.size()) {
        const std::size_t n = std::min(count, bytes.size() - from);
        slice.replace(0, n, bytes.substr(from, n));
    }
    return slice;
}

void AppendLowFirst(TBytes& out, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The key with every byte XORed with i (Algorithms 3, 5 and 7).
TBytes XorKey(TBytesView key, std::uint8_t i) {
    TBytes result(key);
    for (char& c : result) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ i);
    return result;
}

// The strength code that the password checks use, from the record's key length and cipher.
TPDFStrength StrengthOfRecord(const TPDFEncryption& record) {
    if (record.Cipher == TPDFCipherKind::AES128) return TPDFStrength::AES_128;
    if (record.Cipher == TPDFCipherKind::AES256) return AES256StrengthOfRevision(record.R);
    if (record.KeyLength == 40) return TPDFStrength::RC4_40;
    if (record.KeyLength > 40 && record.KeyLength < 128) return TPDFStrength::RC4_Other;
    return TPDFStrength::RC4_128;
}

// The hash of the AES-256 entries: SHA-256 in revision 5, Algorithm 2.B in revision 6.
TBytes AES256Hash(std::int32_t revision, TBytesView password, TBytesView salt, TBytesView userKey) {
    if (revision == 6) return Revision6Hash(password, salt, userKey);
    TBytes input(password);
    input.append(salt);
    input.append(userKey);
    TBytes hash = SHA256OfBytes(input);
    Wipe(input);
    return hash;
}

// Algorithm 2.A: a password checked against U (user) or O (owner), and the file key unwrapped
// from UE or OE. The owner's hashes take the 48-byte U entry as well.
bool CheckAES256Password(const TPDFEncryption& record, TPDFSecurityState& state,
                         TBytesView password, bool owner) {
    state.Strength = AES256StrengthOfRevision(record.R);
    password = password.substr(0, MaxAES256PasswordBytes);
    const TBytes userKey = owner ? SliceOrZeros(record.U, 0, KAES256EntryBytes) : TBytes();
    const TBytesView entry = owner ? record.O : record.U;
    const TBytes validationSalt = SliceOrZeros(entry, KHashBytes, KSaltBytes);
    const TBytes keySalt = SliceOrZeros(entry, KHashBytes + KSaltBytes, KSaltBytes);

    TBytes hash = AES256Hash(record.R, password, validationSalt, userKey);
    const bool match = entry.size() >= KHashBytes && entry.substr(0, KHashBytes) == hash;
    Wipe(hash);
    if (!match) return false;

    // A wrapped key shorter than 32 bytes would give no key at all, and every string and stream
    // would silently decrypt to nothing: such a file is refused instead.
    const TBytesView wrapped = owner ? record.OE : record.UE;
    if (wrapped.size() < KAES256KeyBytes) return false;
    TBytes intermediate = AES256Hash(record.R, password, keySalt, userKey);
    TBytes key = AESDecryptCBC(intermediate, ZeroIV(), wrapped.substr(0, KAES256KeyBytes));
    Wipe(intermediate);
    if (key.size() != KAES256KeyBytes) return false;
    Wipe(state.FileKey);
    state.FileKey = std::move(key);
    return true;
}

// Algorithm 6: the user password checked by computing U again (revisions 2 to 4).
bool CheckRC4UserPassword(const TPDFEncryption& record, TPDFSecurityState& state,
                          TBytesView fileIdentifier, TBytesView password) {
    Wipe(state.UserPassword);
    Wipe(state.OwnerPassword);
    state.UserPassword = TBytes(password);
    state.ComputedO = record.O;
    state.ComputedU.clear();
    state.Strength = StrengthOfRecord(record);
    ComputeKeysAndEntries(state, record, fileIdentifier);
    if (!UsesRevision3Rules(state.Strength, record.R)) return state.ComputedU == record.U;
    return record.U.size() >= 16 && state.ComputedU.compare(0, 16, record.U, 0, 16) == 0;
}

} // namespace

void TPDFSecurityState::Clear() {
    for (TBytes* secret : {&OwnerPassword, &UserPassword, &ComputedO, &ComputedU, &ComputedOE,
                           &ComputedUE, &ComputedPerms, &FileKey}) {
        Wipe(*secret);
    }
    Strength = TPDFStrength::RC4_40;
    PermissionWord = 0;
    FirstGroup = SecondGroup = 0;
    UserAuthenticated = OwnerAuthenticated = false;
    PreparedForEncryption = false;
}

TBytes PadPassword(TBytesView password) {
    TBytes padded(password.substr(0, MaxPasswordBytes));
    padded.append(PasswordPadding.substr(0, MaxPasswordBytes - padded.size()));
    return padded;
}

std::size_t KeyBytes(TPDFStrength strength, std::int32_t keyLengthBits) {
    if (strength == TPDFStrength::RC4_Other)
        return static_cast<std::size_t>(std::clamp(keyLengthBits, 40, 128) / 8);
    const TPDFLevel* level = PDFLevelOf(strength);
    return level ? static_cast<std::size_t>(level->KeyBits / 8) : 5;
}

bool UsesRevision3Rules(TPDFStrength strength, std::int32_t revision) {
    return strength != TPDFStrength::RC4_40 || revision >= 3;
}

TBytes ComputeOwnerKey(TBytesView owner, TBytesView user, std::size_t n, bool revision3) {
    TBytes padded = PadPassword(owner.empty() ? user : owner);
    TBytes digest = MD5OfBytes(padded);
    Wipe(padded);
    if (revision3) {
        for (int i = 0; i < 50; ++i) digest = MD5OfBytes(digest);
    }
    digest.resize(std::min(n, digest.size()));
    return digest;
}

TBytes ComputeOEntry(TBytesView ownerKey, TBytesView user, bool revision3) {
    TBytes padded = PadPassword(user);
    TBytes o = RC4Crypt(ownerKey, padded);
    Wipe(padded);
    if (revision3) {
        for (std::uint8_t i = 1; i <= 19; ++i) o = RC4Crypt(XorKey(ownerKey, i), o);
    }
    return o;
}

TBytes RecoverUserPassword(TBytesView ownerKey, TBytesView o, bool revision3) {
    if (!revision3) return RC4Crypt(ownerKey, o);
    TBytes user(o);
    for (int i = 19; i >= 0; --i)
        user = RC4Crypt(XorKey(ownerKey, static_cast<std::uint8_t>(i)), user);
    return user;
}

TBytes ComputeFileKey(TBytesView user, TBytesView o, std::int32_t p, TBytesView fileIdentifier,
                      bool encryptMetadata, std::size_t n, bool revision3) {
    TBytes input = PadPassword(user);
    input.append(o);
    AppendLowFirst(input, static_cast<std::uint32_t>(p), 4);
    input.append(fileIdentifier);
    if (!encryptMetadata) input.append("\xFF\xFF\xFF\xFF");
    TBytes digest = MD5OfBytes(input);
    Wipe(input);
    n = std::min(n, digest.size());
    if (revision3) {
        for (int i = 0; i < 50; ++i) digest = MD5OfBytes(TBytesView(digest).substr(0, n));
    }
    digest.resize(n);
    return digest;
}

TBytes ComputeUEntry(TBytesView fileKey, TBytesView fileIdentifier, bool revision3) {
    if (!revision3) return RC4Crypt(fileKey, PasswordPadding);
    TBytes input(PasswordPadding);
    input.append(fileIdentifier);
    TBytes u = RC4Crypt(fileKey, MD5OfBytes(input));
    for (std::uint8_t i = 1; i <= 19; ++i) u = RC4Crypt(XorKey(fileKey, i), u);
    u.append(16, '\0');
    return u;
}

TBytes Revision6Hash(TBytesView password, TBytesView salt, TBytesView userKey) {
    TBytes k = AES256Hash(5, password, salt, userKey);
    TBytes round;
    TBytes k1;
    TBytes e;
    // At least 64 rounds; then until the last byte of E is at most the round count minus 32,
    // which holds at the latest after 287 rounds.
    for (int rounds = 1;; ++rounds) {
        round.assign(password);
        round.append(k);
        round.append(userKey);
        k1.clear();
        k1.reserve(round.size() * 64);
        for (int i = 0; i < 64; ++i) k1.append(round);
        e = AESEncryptCBC(TBytesView(k).substr(0, 16), TBytesView(k).substr(16, 16), k1);
        // The first 16 bytes as a big-endian number modulo 3: 256 is 1 modulo 3, so the sum of
        // the bytes gives the same remainder.
        unsigned sum = 0;
        for (std::size_t i = 0; i < 16 && i < e.size(); ++i) sum += static_cast<std::uint8_t>(e[i]);
        switch (sum % 3) {
        case 0:
            k = SHA256OfBytes(e);
            break;
        case 1:
            k = SHA384OfBytes(e);
            break;
        default:
            k = SHA512OfBytes(e);
            break;
        }
        const int last = e.empty() ? 0 : static_cast<std::uint8_t>(e.back());
        if (rounds >= 64 && last <= rounds - 32) break;
    }
    Wipe(round);
    Wipe(k1);
    Wipe(e);
    k.resize(KHashBytes);
    return k;
}

void ComputeKeysAndEntries(TPDFSecurityState& state, const TPDFEncryption& record,
                           TBytesView fileIdentifier) {
    if (IsAES256(state.Strength)) {
        ComputeAES256Entries(state);
        return;
    }
    Wipe(state.FileKey);
    const std::size_t n = KeyBytes(state.Strength, record.KeyLength);
    const bool revision3 = UsesRevision3Rules(state.Strength, record.R);
    if (state.ComputedO.empty()) {
        TBytes ownerKey = ComputeOwnerKey(state.OwnerPassword, state.UserPassword, n, revision3);
        state.ComputedO = ComputeOEntry(ownerKey, state.UserPassword, revision3);
        Wipe(ownerKey);
    }
    state.FileKey = ComputeFileKey(state.UserPassword, state.ComputedO, state.PermissionWord,
                                   fileIdentifier, record.EncryptMetadata, n, revision3);
    state.ComputedU = ComputeUEntry(state.FileKey, fileIdentifier, revision3);
}

void ComputeAES256Entries(TPDFSecurityState& state) {
    Wipe(state.FileKey);
    state.FileKey = RandomBytes(KAES256KeyBytes);
    const TBytesView user = TBytesView(state.UserPassword).substr(0, MaxAES256PasswordBytes);
    // An empty owner password is the user password, as in Algorithm 3 for revisions 2 to 4:
    // owner entries made from the empty password would open the file without one.
    const TBytesView owner =
        TBytesView(state.OwnerPassword.empty() ? state.UserPassword : state.OwnerPassword)
            .substr(0, MaxAES256PasswordBytes);
    const std::int32_t revision = state.Strength == TPDFStrength::AES_256_R6 ? 6 : 5;

    const TBytes userSalts = RandomBytes(2 * KSaltBytes); // validation salt, then key salt
    TBytes u = AES256Hash(revision, user, TBytesView(userSalts).substr(0, KSaltBytes), {});
    u.append(userSalts);
    TBytes key = AES256Hash(revision, user, TBytesView(userSalts).substr(KSaltBytes), {});
    state.ComputedUE = AESEncryptCBC(key, ZeroIV(), state.FileKey);

    const TBytes ownerSalts = RandomBytes(2 * KSaltBytes);
    TBytes o = AES256Hash(revision, owner, TBytesView(ownerSalts).substr(0, KSaltBytes), u);
    o.append(ownerSalts);
    Wipe(key);
    key = AES256Hash(revision, owner, TBytesView(ownerSalts).substr(KSaltBytes), u);
    state.ComputedOE = AESEncryptCBC(key, ZeroIV(), state.FileKey);
    Wipe(key);

    // Perms: the permission word (lowest byte first), four bytes FF, "T" (metadata is always
    // encrypted when this handler encrypts), "adb" and four random bytes.
    TBytes block;
    AppendLowFirst(block, static_cast<std::uint32_t>(state.PermissionWord), 4);
    block.append("\xFF\xFF\xFF\xFF"
                 "Tadb");
    block.append(RandomBytes(4));
    state.ComputedPerms = AESEncryptCBC(state.FileKey, ZeroIV(), block);
    state.ComputedU = std::move(u);
    state.ComputedO = std::move(o);
}

bool CheckUserPassword(const TPDFEncryption& record, TPDFSecurityState& state,
                       TBytesView fileIdentifier, TBytesView password) {
    // An unrecognised dictionary opens with no password.
    if (record.V == 0) return false;
    if (record.Cipher == TPDFCipherKind::AES256)
        return CheckAES256Password(record, state, password, false);
    return CheckRC4UserPassword(record, state, fileIdentifier, password);
}

bool CheckOwnerPassword(const TPDFEncryption& record, TPDFSecurityState& state,
                        TBytesView fileIdentifier, TBytesView password) {
    if (record.V == 0) return false;
    if (record.Cipher == TPDFCipherKind::AES256)
        return CheckAES256Password(record, state, password, true);
    // Algorithm 7: the O entry decrypted with the owner key is the padded user password.
    const TPDFStrength strength = StrengthOfRecord(record);
    const bool revision3 = UsesRevision3Rules(strength, record.R);
    TBytes ownerKey =
        ComputeOwnerKey(password, password, KeyBytes(strength, record.KeyLength), revision3);
    TBytes user = RecoverUserPassword(ownerKey, record.O, revision3);
    Wipe(ownerKey);
    const bool ok = CheckRC4UserPassword(record, state, fileIdentifier, user);
    Wipe(user);
    return ok;
}

TBytes ObjectKey(const TPDFEncryption& parameters, TBytesView fileKey, std::int32_t number,
                 std::int32_t generation) {
    if (parameters.DictionaryNumber > 0 && number == parameters.DictionaryNumber) return {};
    if (fileKey.empty()) return {};
    if (parameters.Cipher == TPDFCipherKind::AES256) return TBytes(fileKey);
    TBytes input(fileKey);
    AppendLowFirst(input, static_cast<std::uint32_t>(number), 3);
    AppendLowFirst(input, static_cast<std::uint32_t>(generation), 2);
    if (parameters.Cipher == TPDFCipherKind::AES128) input.append("sAlT");
    TBytes key = MD5OfBytes(input);
    Wipe(input);
    key.resize(std::min<std::size_t>(fileKey.size() + 5, 16));
    return key;
}

} // namespace vellix
