// RC4 as used by the PDF standard security handler, and table-driven AES after FIPS 197 with
// CBC mode after NIST SP 800-38A.
//
// The AES lookup tables are computed by the compiler (constexpr) from the definitions in FIPS 197
// section 5.1.1 (S-box: multiplicative inverse in GF(2^8) followed by the affine transformation)
// and sections 5.1.3 / 5.3.3 (MixColumns and InvMixColumns coefficients), so nothing is built at
// run time. Each state column is a big-endian 32-bit word (first byte in the high bits); a full
// round is four table lookups and XORs per column.
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixByteOrder.h"

#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixRandom.h"

#include "pdf/security/VellixCipherHardware.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace vellix {

namespace {

// ---------------------------------------------------------------------------------------------
// Tables

constexpr std::uint8_t XTime(std::uint8_t x) {
    // Multiplies by x in GF(2^8). The left shift is taken in int and only then cut to 8 bits, so a
    // set top bit is dropped and 0x1b is folded in. For example, XTime(0x80) gives 0x100 ^ 0x1b =
    // 0x11b, which is stored as 0x1b.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS 197 section 4.2).
constexpr std::uint8_t GFMul(std::uint8_t a, std::uint8_t b) {
    // Shift-and-add multiplication. Each set bit of b adds the current a, and a is doubled per
    // bit, so the loop runs at most 8 times. For example, GFMul(s, 3) is s ^ XTime(s).
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product = static_cast<std::uint8_t>(product ^ a);
        a = XTime(a);
        b = static_cast<std::uint8_t>(b >> 1);
    }
    return product;
}

constexpr std::uint8_t RotL8(std::uint8_t x, int n) {
    // Only called with n from 1 to 4, so neither shift reaches 8 bits.
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr std::array<std::uint8_t, 256> MakeSBox() {
    std::array<std::uint8_t, 256> box{};
    for (int i = 0; i < 256; ++i) {
        const auto x = static_cast<std::uint8_t>(i);
        // Inverse as x^254 (x^255 = 1 for x != 0); 0 maps to 0.
        std::uint8_t inverse = 1;
        // Multiplying 254 times gives x^254, which is the inverse because x^255 = 1. This runs
        // only at compile time, since SBox is constexpr.
        for (int k = 0; k < 254; ++k) inverse = GFMul(inverse, x);
        if (x == 0) inverse = 0;
        // The affine step XORs the inverse with four of its rotations and the constant from FIPS
        // 197. The static_assert checks below catch any slip in this formula.
        box[i] = static_cast<std::uint8_t>(inverse ^ RotL8(inverse, 1) ^ RotL8(inverse, 2) ^
                                           RotL8(inverse, 3) ^ RotL8(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<std::uint8_t, 256> SBox = MakeSBox();

constexpr std::array<std::uint8_t, 256> MakeInvSBox() {
    std::array<std::uint8_t, 256> box{};
    // Inverting by scatter only fills every entry because SBox is a permutation of 0..255.
    for (int i = 0; i < 256; ++i) box[SBox[i]] = static_cast<std::uint8_t>(i);
    return box;
}

constexpr std::array<std::uint8_t, 256> InvSBox = MakeInvSBox();

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // Packs one column with b0 in the high byte, the same big-endian order that LoadBE32 gives.
    return static_cast<std::uint32_t>(b0) << 24 | static_cast<std::uint32_t>(b1) << 16 |
           static_cast<std::uint32_t>(b2) << 8 | static_cast<std::uint32_t>(b3);
}

constexpr std::uint32_t RotR32(std::uint32_t x, int n) {
    // Callers must keep n between 1 and 31, because n = 0 would shift left by 32, which is
    // undefined. That is why MakeTe and MakeTd skip the rotation for row 0.
    return (x >> n) | (x << (32 - n));
}

using TTable = std::array<std::uint32_t, 256>;

// Encryption: column (2s, s, s, 3s) of SubBytes + MixColumns, rotated per input row.
constexpr TTable MakeTe(int rotation) {
    TTable table{};
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t s = SBox[i];
        // Row 0 of the MixColumns output weights s by 2, rows 1 and 2 by 1 and row 3 by 3. Te1
        // rotates this right by 8 to (3s, 2s, s, s), so each table gives the column one input row
        // contributes.
        const std::uint32_t w = Word(GFMul(s, 2), s, s, GFMul(s, 3));
        // Table r serves input row r, so its word is rotated right by 8*r bits to line the
        // coefficients up with that row.
        table[i] = rotation == 0 ? w : RotR32(w, 8 * rotation);
    }
    return table;
}

// Decryption: column (14s, 9s, 13s, 11s) of InvSubBytes + InvMixColumns, rotated per input row.
constexpr TTable MakeTd(int rotation) {
    TTable table{};
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t s = InvSBox[i];
        // InvMixColumns coefficients with InvSBox folded in. Td0[SBox[b]] is therefore the
        // InvMixColumns column of b alone, which AESPrepareDecrypt relies on.
        const std::uint32_t w = Word(GFMul(s, 14), GFMul(s, 9), GFMul(s, 13), GFMul(s, 11));
        table[i] = rotation == 0 ? w : RotR32(w, 8 * rotation);
    }
    return table;
}

// Four rotated tables per direction let each output column be four lookups and XORs with no
// rotation at run time.
constexpr TTable Te0 = MakeTe(0), Te1 = MakeTe(1), Te2 = MakeTe(2), Te3 = MakeTe(3);
constexpr TTable Td0 = MakeTd(0), Td1 = MakeTd(1), Td2 = MakeTd(2), Td3 = MakeTd(3);

// Pins a few computed entries so that a mistake in MakeSBox or MakeInvSBox stops the build.
static_assert(SBox[0x00] == 0x63 && SBox[0x53] == 0xed && SBox[0xff] == 0x16);
static_assert(InvSBox[0x63] == 0x00 && InvSBox[0x00] == 0x52);

inline std::uint32_t B0(std::uint32_t w) {
    // B0 to B3 pick row 0 (the high byte) through row 3 of a column word.
    return w >> 24;
}
inline std::uint32_t B1(std::uint32_t w) {
    return (w >> 16) & 0xff;
}
inline std::uint32_t B2(std::uint32_t w) {
    return (w >> 8) & 0xff;
}
inline std::uint32_t B3(std::uint32_t w) {
    return w & 0xff;
}

inline std::uint32_t SubWord(std::uint32_t w) {
    // Substitutes each byte of a key-schedule word through the S-box.
    return Word(SBox[B0(w)], SBox[B1(w)], SBox[B2(w)], SBox[B3(w)]);
}

// ---------------------------------------------------------------------------------------------
// Key schedule (FIPS 197 section 5.2; equivalent inverse cipher of section 5.3.5)

// Number of rounds for a key length in bytes or bits; 0 for any other length.
int RoundsForKeyLength(std::size_t length) {
    // Both byte and bit lengths are accepted, so AESPrepareEncrypt(ctx, key, 128) and (ctx, key,
    // 16) both give 10 rounds and read 16 bytes.
    switch (length) {
    case 16:
    case 128:
        return 10;
    case 24:
    case 192:
        return 12;
    case 32:
    case 256:
        return 14;
    default:
        return 0;
    }
}

bool IsAESKeySize(std::size_t bytes) {
    // Accepts byte lengths only. The byte-string APIs therefore reject 128, 192 and 256, which the
    // block interface accepts.
    return bytes == 16 || bytes == 24 || bytes == 32;
}

// Fills context.RoundKeys with the 4 * (rounds + 1) words of the cipher key expansion.
bool ExpandKey(TAESContext& context, const void* key, std::size_t length) {
    // Wiping first leaves the context unprepared (marker 0) if the length is rejected.
    AESWipe(context);
    const int rounds = RoundsForKeyLength(length);
    if (rounds == 0) return false;
    // 10, 12 and 14 rounds give 4, 6 and 8 key words.
    const int nk = rounds - 6; // key length in words: 4, 6 or 8
    const auto* k = static_cast<const std::uint8_t*>(key);
    std::uint32_t* w = context.RoundKeys;
    for (int i = 0; i < nk; ++i) w[i] = LoadBE32(k + 4 * i);

    std::uint32_t rcon = 0x01;
    // 44, 52 or 60 words; AES-256 fills RoundKeys[60] exactly.
    const int total = 4 * (rounds + 1);
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // RotR32 by 24 is a left rotation by one byte, which is RotWord. The round constant
            // goes into the high byte, row 0.
            temp = SubWord(RotR32(temp, 24)) ^ (rcon << 24);
            // Round constants run 01, 02, 04 … 80, then XTime wraps to 1b and 36. AES-128 uses ten
            // of them, through 36.
            rcon = XTime(static_cast<std::uint8_t>(rcon));
        } else if (nk > 6 && i % nk == 4) {
            // The extra SubWord halfway through each group applies only to 256-bit keys (nk = 8).
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // 16 * rounds gives 160, 192 or 224, all of which fit in a byte. These are the only values
    // PreparedRounds accepts.
    context.RoundMarker = static_cast<std::uint8_t>(16 * rounds);
    return true;
}

int PreparedRounds(const TAESContext& context) {
    // A wiped or never-prepared context has marker 0 and maps to 0 rounds, which callers treat as
    // failure.
    switch (context.RoundMarker) {
    case 160:
        return 10;
    case 192:
        return 12;
    case 224:
        return 14;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Block transforms on four big-endian column words

template <int Rounds> void EncryptWords(const std::uint32_t* rk, std::uint32_t s[4]) {
    // Initial AddRoundKey with the first four words.
    std::uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
#pragma GCC unroll 13
    // Rounds - 1 full rounds. AES-256 has 13, which matches the unroll count.
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // ShiftRows is folded into the lookups: output column c takes row r from input column c +
        // r, modulo 4.
        const std::uint32_t t0 = Te0[B0(s0)] ^ Te1[B1(s1)] ^ Te2[B2(s2)] ^ Te3[B3(s3)] ^ rk[0];
        const std::uint32_t t1 = Te0[B0(s1)] ^ Te1[B1(s2)] ^ Te2[B2(s3)] ^ Te3[B3(s0)] ^ rk[1];
        const std::uint32_t t2 = Te0[B0(s2)] ^ Te1[B1(s3)] ^ Te2[B2(s0)] ^ Te3[B3(s1)] ^ rk[2];
        const std::uint32_t t3 = Te0[B0(s3)] ^ Te1[B1(s0)] ^ Te2[B2(s1)] ^ Te3[B3(s2)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // Last round: SubBytes and ShiftRows only.
    s[0] = Word(SBox[B0(s0)], SBox[B1(s1)], SBox[B2(s2)], SBox[B3(s3)]) ^ rk[0];
    s[1] = Word(SBox[B0(s1)], SBox[B1(s2)], SBox[B2(s3)], SBox[B3(s0)]) ^ rk[1];
    s[2] = Word(SBox[B0(s2)], SBox[B1(s3)], SBox[B2(s0)], SBox[B3(s1)]) ^ rk[2];
    s[3] = Word(SBox[B0(s3)], SBox[B1(s0)], SBox[B2(s1)], SBox[B3(s2)]) ^ rk[3];
}

template <int Rounds> void DecryptWords(const std::uint32_t* rk, std::uint32_t s[4]) {
    // rk must come from AESPrepareDecrypt: the key words are reversed and the inner ones are
    // InvMixColumns-transformed, so AddRoundKey can follow InvMixColumns as in the equivalent
    // inverse cipher.
    std::uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
#pragma GCC unroll 13
    for (int round = 1; round < Rounds; ++round) {
        rk += 4;
        // InvShiftRows shifts the other way: row r of output column c comes from input column c −
        // r, hence s3, s2 and s1 for t0.
        const std::uint32_t t0 = Td0[B0(s0)] ^ Td1[B1(s3)] ^ Td2[B2(s2)] ^ Td3[B3(s1)] ^ rk[0];
        const std::uint32_t t1 = Td0[B0(s1)] ^ Td1[B1(s0)] ^ Td2[B2(s3)] ^ Td3[B3(s2)] ^ rk[1];
        const std::uint32_t t2 = Td0[B0(s2)] ^ Td1[B1(s1)] ^ Td2[B2(s0)] ^ Td3[B3(s3)] ^ rk[2];
        const std::uint32_t t3 = Td0[B0(s3)] ^ Td1[B1(s2)] ^ Td2[B2(s1)] ^ Td3[B3(s0)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // Last round: InvShiftRows and InvSubBytes only.
    s[0] = Word(InvSBox[B0(s0)], InvSBox[B1(s3)], InvSBox[B2(s2)], InvSBox[B3(s1)]) ^ rk[0];
    s[1] = Word(InvSBox[B0(s1)], InvSBox[B1(s0)], InvSBox[B2(s3)], InvSBox[B3(s2)]) ^ rk[1];
    s[2] = Word(InvSBox[B0(s2)], InvSBox[B1(s1)], InvSBox[B2(s0)], InvSBox[B3(s3)]) ^ rk[2];
    s[3] = Word(InvSBox[B0(s3)], InvSBox[B1(s2)], InvSBox[B2(s1)], InvSBox[B3(s0)]) ^ rk[3];
}

using TWordsTransform = void (*)(const std::uint32_t*, std::uint32_t*);

// Picks the unrolled instantiation for a round count. Any other count gives nullptr, which the
// block functions report as false.
TWordsTransform EncryptTransform(int rounds) {
    switch (rounds) {
    case 10:
        return EncryptWords<10>;
    case 12:
        return EncryptWords<12>;
    case 14:
        return EncryptWords<14>;
    default:
        return nullptr;
    }
}

TWordsTransform DecryptTransform(int rounds) {
    switch (rounds) {
    case 10:
        return DecryptWords<10>;
    case 12:
        return DecryptWords<12>;
    case 14:
        return DecryptWords<14>;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// CBC over a buffer in place (NIST SP 800-38A section 6.2). `count` is a multiple of 16.

// The processor's AES instructions run CBC when it has them and they are selected.
std::atomic<bool> UseHardwareAES{HardwareAESAvailable()};

template <int Rounds>
void CBCEncryptLoop(const std::uint32_t* rk, const std::uint8_t* iv, std::uint8_t* data,
                    std::size_t count) {
    // The chain starts as the IV and afterwards holds the previous ciphertext block.
    std::uint32_t chain[4] = {LoadBE32(iv), LoadBE32(iv + 4), LoadBE32(iv + 8), LoadBE32(iv + 12)};
    for (std::size_t at = 0; at < count; at += AESBlockSize) {
        std::uint8_t* block = data + at;
        // Plaintext XOR chain, then encrypt. The ciphertext stays in chain for the next block.
        for (int i = 0; i < 4; ++i) chain[i] ^= LoadBE32(block + 4 * i);
        EncryptWords<Rounds>(rk, chain);
        for (int i = 0; i < 4; ++i) StoreBE32(block + 4 * i, chain[i]);
    }
}

template <int Rounds>
void CBCDecryptLoop(const std::uint32_t* rk, const std::uint8_t* iv, std::uint8_t* data,
                    std::size_t count) {
    std::uint32_t chain[4] = {LoadBE32(iv), LoadBE32(iv + 4), LoadBE32(iv + 8), LoadBE32(iv + 12)};
    for (std::size_t at = 0; at < count; at += AESBlockSize) {
        std::uint8_t* block = data + at;
        std::uint32_t cipher[4], s[4];
        // The ciphertext is saved before the block is overwritten in place, because it becomes the
        // chain for the next block.
        for (int i = 0; i < 4; ++i) s[i] = cipher[i] = LoadBE32(block + 4 * i);
        DecryptWords<Rounds>(rk, s);
        for (int i = 0; i < 4; ++i) {
            // Decrypted block XOR previous ciphertext, or the IV for the first block, gives the
            // plaintext.
            StoreBE32(block + 4 * i, s[i] ^ chain[i]);
            chain[i] = cipher[i];
        }
    }
}

// Encrypts or decrypts `count` bytes at `data` in place. The caller has checked the key length
// and that `count` is a multiple of 16.
void CBCInPlace(bool encrypt, TBytesView key, const std::uint8_t* iv, std::uint8_t* data,
                std::size_t count) {
    TAESContext context;
    // The relaxed load is enough: the flag only chooses between two codes that the header says
    // give the same bytes, and there is no other data to order.
    if (UseHardwareAES.load(std::memory_order_relaxed)) {
        // The instructions take the encryption key expansion in both directions.
        AESPrepareEncrypt(context, key.data(), key.size());
        // A length that gives 0 rounds does nothing here. The caller has already checked the key.
        if (const int rounds = PreparedRounds(context)) {
            if (encrypt) {
                HardwareCBCEncrypt(context.RoundKeys, rounds, iv, data, count);
            } else {
                HardwareCBCDecrypt(context.RoundKeys, rounds, iv, data, count);
            }
        }
        // The schedule is wiped on both paths so that no expanded key is left on the stack.
        AESWipe(context);
        return;
    }
    if (encrypt) {
        // The table code needs separate schedules, the reversed equivalent-inverse one for
        // decryption, so each branch prepares only its own direction.
        AESPrepareEncrypt(context, key.data(), key.size());
        switch (PreparedRounds(context)) {
        case 10:
            CBCEncryptLoop<10>(context.RoundKeys, iv, data, count);
            break;
        case 12:
            CBCEncryptLoop<12>(context.RoundKeys, iv, data, count);
            break;
        case 14:
            CBCEncryptLoop<14>(context.RoundKeys, iv, data, count);
            break;
        }
    } else {
        AESPrepareDecrypt(context, key.data(), key.size());
        switch (PreparedRounds(context)) {
        case 10:
            CBCDecryptLoop<10>(context.RoundKeys, iv, data, count);
            break;
        case 12:
            CBCDecryptLoop<12>(context.RoundKeys, iv, data, count);
            break;
        case 14:
            CBCDecryptLoop<14>(context.RoundKeys, iv, data, count);
            break;
        }
    }
    AESWipe(context);
}

TBytes CBC(bool encrypt, TBytesView key, TBytesView iv, TBytesView data) {
    // Empty data is rejected along with bad sizes, so the result is never an empty success.
    if (!IsAESKeySize(key.size()) || iv.size() != AESBlockSize || data.empty() ||
        data.size() % AESBlockSize != 0)
        return {};
    // The copy is encrypted in place; the caller's data is not modified.
    TBytes result(data);
    CBCInPlace(encrypt, key, reinterpret_cast<const std::uint8_t*>(iv.data()),
               reinterpret_cast<std::uint8_t*>(result.data()), result.size());
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RC4 (ISO 32000-1, 7.6.2)

TRC4Stream::TRC4Stream(TBytesView key) : FState{} {
    // An empty key leaves FKeyed false, so Append and AppendTwo produce no output for this stream.
    if (key.empty()) return;
    std::uint32_t* s = FState;
    // Key scheduling: start from the identity permutation, then swap each entry with one picked by
    // the running sum of state and key bytes.
    for (std::uint32_t i = 0; i < 256; ++i) s[i] = i;
    std::uint32_t j = 0;
    std::size_t k = 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(key[k])) & 0xFF;
        // The key byte index wraps, so a 5-byte key is reused cyclically over the 256 steps.
        if (++k == key.size()) k = 0;
        const std::uint32_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    FKeyed = true;
}

TRC4Stream::~TRC4Stream() {
    // The permutation and the indices are key-derived, so they are cleared when the stream goes
    // away.
    WipeBytes(FState, sizeof FState);
    FI = FJ = 0;
}

void TRC4Stream::Append(TBytes& out, TBytesView piece) {
    // The state is not touched for an empty piece or an unkeyed stream, so the keystream position
    // does not move.
    if (!FKeyed || piece.empty()) return;
    const std::size_t start = out.size();
    const std::size_t n = piece.size();
    // Grows out first. The bytes from start are then overwritten with piece XOR keystream.
    out.resize(start + n);
    // A local copy of the state: the output's bytes could alias a member, which would keep
    // the compiler from holding the state in place across the loop.
    std::uint32_t s[256];
    std::memcpy(s, FState, sizeof s);
    std::uint32_t i = FI, j = FJ;
    // One keystream step: advance i, add s[i] into j, swap the two entries, and output the entry
    // at their sum. The & 0xFF masks keep every index below 256.
    const auto next = [&]() {
        i = (i + 1) & 0xFF;
        const std::uint32_t x = s[i];
        j = (j + x) & 0xFF;
        const std::uint32_t y = s[j];
        s[i] = y;
        s[j] = x;
        return static_cast<std::uint8_t>(s[(x + y) & 0xFF]);
    };
    const auto* in = reinterpret_cast<const std::uint8_t*>(piece.data());
    auto* to = reinterpret_cast<std::uint8_t*>(out.data() + start);
    std::size_t k = 0;
    // Four bytes a round: the keystream's chain of dependencies is what limits the speed, and
    // this lets the loads and stores of the data overlap with it.
    for (; k + 4 <= n; k += 4) {
        const std::uint8_t k0 = next(), k1 = next(), k2 = next(), k3 = next();
        to[k] = static_cast<std::uint8_t>(in[k] ^ k0);
        to[k + 1] = static_cast<std::uint8_t>(in[k + 1] ^ k1);
        to[k + 2] = static_cast<std::uint8_t>(in[k + 2] ^ k2);
        to[k + 3] = static_cast<std::uint8_t>(in[k + 3] ^ k3);
    }
    for (; k < n; ++k) to[k] = static_cast<std::uint8_t>(in[k] ^ next());
    // The state and indices are written back so the next piece continues the same keystream. This
    // is what makes joined pieces equal one RC4Crypt call.
    std::memcpy(FState, s, sizeof s);
    FI = i;
    FJ = j;
    WipeBytes(s, sizeof s);
}

void TRC4Stream::AppendTwo(TRC4Stream& first, TBytes& firstOut, TBytesView firstPiece,
                           TRC4Stream& second, TBytes& secondOut, TBytesView secondPiece) {
    // The joint loop copies each state once and writes it back once. With one object passed twice,
    // the second write-back would discard the first stream's steps, so that case, unkeyed streams
    // and unequal lengths go through two plain Appends instead.
    if (!first.FKeyed || !second.FKeyed || &first == &second ||
        firstPiece.size() != secondPiece.size()) {
        first.Append(firstOut, firstPiece);
        second.Append(secondOut, secondPiece);
        return;
    }
    const std::size_t n = firstPiece.size();
    const std::size_t firstStart = firstOut.size(), secondStart = secondOut.size();
    firstOut.resize(firstStart + n);
    secondOut.resize(secondStart + n);
    std::uint32_t s[256], t[256];
    std::memcpy(s, first.FState, sizeof s);
    std::memcpy(t, second.FState, sizeof t);
    std::uint32_t i = first.FI, j = first.FJ, p = second.FI, q = second.FJ;
    const auto* in = reinterpret_cast<const std::uint8_t*>(firstPiece.data());
    const auto* in2 = reinterpret_cast<const std::uint8_t*>(secondPiece.data());
    auto* to = reinterpret_cast<std::uint8_t*>(firstOut.data() + firstStart);
    auto* to2 = reinterpret_cast<std::uint8_t*>(secondOut.data() + secondStart);
    // The steps are written out as in Append: through a shared helper taking the counters by
    // reference, the compiler kept them in memory and a single stream ran at 556 MB/s
    // instead of 717.
    for (std::size_t k = 0; k < n; ++k) {
        // These six steps are first's keystream step, and the next six are second's. The two
        // chains do not depend on each other.
        i = (i + 1) & 0xFF;
        const std::uint32_t x = s[i];
        j = (j + x) & 0xFF;
        const std::uint32_t y = s[j];
        s[i] = y;
        s[j] = x;
        p = (p + 1) & 0xFF;
        const std::uint32_t x2 = t[p];
        q = (q + x2) & 0xFF;
        const std::uint32_t y2 = t[q];
        t[p] = y2;
        t[q] = x2;
        to[k] = static_cast<std::uint8_t>(in[k] ^ s[(x + y) & 0xFF]);
        to2[k] = static_cast<std::uint8_t>(in2[k] ^ t[(x2 + y2) & 0xFF]);
    }
    // Each stream gets back its own advanced state and indices, as two separate Appends would
    // leave them.
    std::memcpy(first.FState, s, sizeof s);
    std::memcpy(second.FState, t, sizeof t);
    first.FI = i;
    first.FJ = j;
    second.FI = p;
    second.FJ = q;
    WipeBytes(s, sizeof s);
    WipeBytes(t, sizeof t);
}

TBytes RC4Crypt(TBytesView key, TBytesView data) {
    TBytes result;
    // The temporary stream's destructor wipes its state at the end of the full expression.
    TRC4Stream(key).Append(result, data);
    return result;
}

// ---------------------------------------------------------------------------------------------
// AES block interface

void AESWipe(TAESContext& context) {
    // Marker 0 makes PreparedRounds return 0, so block calls on a wiped context fail.
    WipeBytes(context.RoundKeys, sizeof context.RoundKeys);
    context.RoundMarker = 0;
}

bool AESPrepareEncrypt(TAESContext& context, const void* key, std::size_t length) {
    return ExpandKey(context, key, length);
}

bool AESPrepareDecrypt(TAESContext& context, const void* key, std::size_t length) {
    // Starts from the encryption schedule; an invalid length fails here and leaves the context
    // wiped.
    if (!ExpandKey(context, key, length)) return false;
    const int rounds = PreparedRounds(context);
    std::uint32_t* w = context.RoundKeys;

    // Equivalent inverse cipher: round keys in reverse order ...
    for (int lo = 0, hi = 4 * rounds; lo < hi; lo += 4, hi -= 4)
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t t = w[lo + i];
            w[lo + i] = w[hi + i];
            w[hi + i] = t;
        }
    // ... and InvMixColumns applied to all but the first and the last.
    for (int i = 4; i < 4 * rounds; ++i) {
        const std::uint32_t v = w[i];
        // InvSBox undoes SBox inside Td, so this applies InvMixColumns alone to each byte's
        // column. For v = (b0, b1, b2, b3), the XOR is InvMixColumns of that column.
        w[i] = Td0[SBox[B0(v)]] ^ Td1[SBox[B1(v)]] ^ Td2[SBox[B2(v)]] ^ Td3[SBox[B3(v)]];
    }
    return true;
}

bool AESEncryptBlock(const TAESContext& context, const std::uint8_t in[AESBlockSize],
                     std::uint8_t out[AESBlockSize]) {
    // An unprepared context gives 0 rounds, then nullptr, then false, and out is not written.
    const TWordsTransform transform = EncryptTransform(PreparedRounds(context));
    if (transform == nullptr) return false;
    std::uint32_t s[4];
    // The whole block is loaded before anything is stored, which is why in and out may be the same
    // buffer.
    for (int i = 0; i < 4; ++i) s[i] = LoadBE32(in + 4 * i);
    transform(context.RoundKeys, s);
    for (int i = 0; i < 4; ++i) StoreBE32(out + 4 * i, s[i]);
    return true;
}

bool AESDecryptBlock(const TAESContext& context, const std::uint8_t in[AESBlockSize],
                     std::uint8_t out[AESBlockSize]) {
    // This expects a context from AESPrepareDecrypt. An encryption schedule has the same marker,
    // so it would not be rejected here.
    const TWordsTransform transform = DecryptTransform(PreparedRounds(context));
    if (transform == nullptr) return false;
    std::uint32_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = LoadBE32(in + 4 * i);
    transform(context.RoundKeys, s);
    for (int i = 0; i < 4; ++i) StoreBE32(out + 4 * i, s[i]);
    return true;
}

// ---------------------------------------------------------------------------------------------
// AES-CBC and the PDF layout

TBytes AESEncryptCBC(TBytesView key, TBytesView iv, TBytesView data) {
    // A direction flag over the shared CBC helper: no padding, and no IV in the output.
    return CBC(true, key, iv, data);
}

TBytes AESDecryptCBC(TBytesView key, TBytesView iv, TBytesView data) {
    return CBC(false, key, iv, data);
}

TBytes AESEncryptWithIV(TBytesView key, TBytesView data) {
    if (!IsAESKeySize(key.size())) return {};
    // Padding length example: 20 bytes leave remainder 4, so pad is 12; 32 bytes give a full block
    // of 16.
    const std::size_t pad = AESBlockSize - data.size() % AESBlockSize; // 1..16
    TBytes result = RandomBytes(AESBlockSize);
    // Room is reserved for IV + data + padding before the appends.
    result.reserve(AESBlockSize + data.size() + pad);
    result.append(data);
    result.append(pad, static_cast<char>(pad));
    auto* bytes = reinterpret_cast<std::uint8_t*>(result.data());
    // The IV stays in clear at the front of result and serves as the CBC IV for everything after
    // it, which is a whole number of blocks because of the padding.
    CBCInPlace(true, key, bytes, bytes + AESBlockSize, result.size() - AESBlockSize);
    return result;
}

TAESEncryptStream::TAESEncryptStream(TBytesView key) {
    // A bad key length leaves FKey empty, so Valid() is false and no random bytes are drawn.
    if (!IsAESKeySize(key.size())) return;
    FKey.assign(key);
    const TBytes iv = RandomBytes(AESBlockSize);
    // The IV waits in FChain until AppendIV writes it out. It is also the first chain value.
    std::memcpy(FChain, iv.data(), AESBlockSize);
}

TAESEncryptStream::~TAESEncryptStream() {
    WipeBytes(FKey.data(), FKey.size());
    WipeBytes(FKept, sizeof FKept);
}

void TAESEncryptStream::AppendIV(TBytes& out) {
    // Only the first call writes the IV. Both Append and Finish call this before EncryptFrom
    // changes FChain.
    if (FIVWritten) return;
    out.append(reinterpret_cast<const char*>(FChain), AESBlockSize);
    FIVWritten = true;
}

void TAESEncryptStream::EncryptFrom(TBytes& out, std::size_t start) {
    // Callers only append whole blocks from start, so count is a multiple of 16.
    const std::size_t count = out.size() - start;
    if (count == 0) return;
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data()) + start;
    CBCInPlace(true, FKey, FChain, bytes, count);
    // The last ciphertext block becomes the chain for the next call, continuing one CBC run across
    // pieces.
    std::memcpy(FChain, bytes + count - AESBlockSize, AESBlockSize);
}

void TAESEncryptStream::Append(TBytes& out, TBytesView piece) {
    if (!Valid()) return;
    AppendIV(out);
    // start is taken before the completed kept block is appended, so that block is encrypted along
    // with the rest.
    const std::size_t start = out.size();
    if (FKeptCount > 0) {
        // Fills the partial block first. For example, with 10 bytes kept and a 30-byte piece, 6
        // bytes complete it, 16 go through whole, and 8 are kept.
        const std::size_t take = std::min(AESBlockSize - FKeptCount, piece.size());
        std::memcpy(FKept + FKeptCount, piece.data(), take);
        FKeptCount += take;
        piece.remove_prefix(take);
        // Still short of a block, nothing is encrypted; only the IV may have been appended.
        if (FKeptCount < AESBlockSize) return;
        out.append(reinterpret_cast<const char*>(FKept), AESBlockSize);
        FKeptCount = 0;
    }
    const std::size_t whole = piece.size() - piece.size() % AESBlockSize;
    out.append(piece.substr(0, whole));
    piece.remove_prefix(whole);
    // The remainder is less than 16 bytes, so it fits in FKept for the next call.
    if (!piece.empty()) std::memcpy(FKept, piece.data(), piece.size());
    FKeptCount = piece.size();
    EncryptFrom(out, start);
}

void TAESEncryptStream::Finish(TBytes& out) {
    if (!Valid()) return;
    AppendIV(out);
    // With 0 kept, pad is 16 and a whole padding block is written, matching AESEncryptWithIV.
    const std::size_t pad = AESBlockSize - FKeptCount; // 1..16
    std::memset(FKept + FKeptCount, static_cast<int>(pad), pad);
    const std::size_t start = out.size();
    out.append(reinterpret_cast<const char*>(FKept), AESBlockSize);
    EncryptFrom(out, start);
    WipeBytes(FKept, sizeof FKept);
    FKeptCount = 0;
    // Clearing the key makes Valid() false, so later Append and Finish calls return without
    // output.
    WipeBytes(FKey.data(), FKey.size());
    FKey.clear();
}

TBytes AESDecryptWithIV(TBytesView key, TBytesView data) {
    // More than 16 bytes are required: an IV followed by at least one block. The rest must be
    // whole blocks.
    if (!IsAESKeySize(key.size()) || data.size() <= AESBlockSize || data.size() % AESBlockSize != 0)
        return {};
    TBytes result(data.substr(AESBlockSize));
    auto* bytes = reinterpret_cast<std::uint8_t*>(result.data());
    // The IV is read from the caller's data, and only the copy after it is decrypted in place.
    CBCInPlace(false, key, reinterpret_cast<const std::uint8_t*>(data.data()), bytes,
               result.size());

    const std::uint8_t pad = bytes[result.size() - 1];
    // The last byte gives the padding length. Each of the last pad bytes must equal it; for
    // example, ...03 03 03 removes 3 bytes.
    bool valid = pad >= 1 && pad <= AESBlockSize;
    for (std::size_t i = 1; valid && i <= pad; ++i) valid = bytes[result.size() - i] == pad;
    if (!valid) {
        // On bad padding, the decrypted bytes are wiped before the empty result is returned.
        WipeBytes(bytes, result.size());
        return {};
    }
    // Padding bytes are cleared before being erased from the result.
    WipeBytes(bytes + result.size() - pad, pad);
    result.erase(result.size() - pad);
    return result;
}

TAESDecryptStream::TAESDecryptStream(TBytesView key) {
    // With a bad key length FKey stays empty, and both Append and Finish do nothing.
    if (IsAESKeySize(key.size())) FKey.assign(key);
}

TAESDecryptStream::~TAESDecryptStream() {
    WipeBytes(FKey.data(), FKey.size());
    WipeBytes(FPending.data(), FPending.size());
}

void TAESDecryptStream::Append(TBytes& out, TBytesView piece) {
    if (FKey.empty()) return;
    FPending.append(piece);
    std::size_t at = 0;
    // The first 16 bytes seen are the IV. Until they have all arrived, the data only accumulates
    // in FPending.
    if (!FHaveIV) {
        if (FPending.size() < AESBlockSize) return;
        std::memcpy(FChain, FPending.data(), AESBlockSize);
        FHaveIV = true;
        at = AESBlockSize;
    }
    // The last whole block stays back with any part of the next: it may hold the padding.
    const std::size_t rest = FPending.size() - at;
    // For example, 40 bytes after the IV keep 8 + 16 = 24 and decrypt 16; 32 keep 16 and decrypt
    // 16; 15 keep all 15.
    const std::size_t keep = rest % AESBlockSize + (rest >= AESBlockSize ? AESBlockSize : 0);
    const std::size_t count = rest - keep;
    if (count > 0) {
        const std::size_t start = out.size();
        out.append(TBytesView(FPending).substr(at, count));
        std::uint8_t next[AESBlockSize];
        // The last ciphertext block of this run is saved before the call, because FChain is still
        // needed as this call's IV.
        std::memcpy(next, FPending.data() + at + count - AESBlockSize, AESBlockSize);
        CBCInPlace(false, FKey, FChain, reinterpret_cast<std::uint8_t*>(out.data() + start), count);
        std::memcpy(FChain, next, AESBlockSize);
    }
    // Drops the IV and the decrypted bytes, so FPending holds only what is kept.
    FPending.erase(0, at + count);
}

bool TAESDecryptStream::Finish(TBytes& out) {
    // After Append's rule, a well-formed stream leaves exactly one block. Fewer bytes, or a stray
    // partial block, fail.
    if (FKey.empty() || !FHaveIV || FPending.size() != AESBlockSize) return false;
    auto* block = reinterpret_cast<std::uint8_t*>(FPending.data());
    CBCInPlace(false, FKey, FChain, block, AESBlockSize);
    const std::uint8_t pad = block[AESBlockSize - 1];
    bool valid = pad >= 1 && pad <= AESBlockSize;
    // The same padding rule as AESDecryptWithIV, applied to the block held back by Append.
    for (std::size_t i = 1; valid && i <= pad; ++i) valid = block[AESBlockSize - i] == pad;
    if (valid) out.append(TBytesView(FPending).substr(0, AESBlockSize - pad));
    // The decrypted block is wiped whether or not its padding was valid.
    WipeBytes(block, AESBlockSize);
    FPending.clear();
    return valid;
}

bool SelectAESCode(TAESCode code) {
    // The portable code is always accepted. Hardware is refused when the processor lacks the
    // instructions, and the flag is left unchanged.
    if (code == TAESCode::Hardware && !HardwareAESAvailable()) return false;
    UseHardwareAES.store(code == TAESCode::Hardware);
    return true;
}

TAESCode SelectedAESCode() {
    // Reports the flag as set by SelectAESCode, or as initialized from HardwareAESAvailable.
    return UseHardwareAES.load() ? TAESCode::Hardware : TAESCode::Portable;
}

} // namespace vellix
