// AES-CBC with the AES-NI instructions. The functions carry their own target attribute, so
// the rest of the library is built for the plain architecture and this code only runs after
// the processor was asked whether it has the instructions.
#include "pdf/security/VellixCipherHardware.h"

#include "pdf/security/VellixByteOrder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only for x86 targets; elsewhere the macro stays undefined, the #if below reads it as 0,
// and the stubs near the end are compiled instead.
#define VELLIX_HARDWARE_AES 1
#endif

namespace vellix {

#if VELLIX_HARDWARE_AES

namespace {

// AES-256 has 14 rounds, the most of the three key sizes, so arrays of MaxRounds + 1 keys hold
// every schedule; rounds must not exceed 14.
constexpr int MaxRounds = 14;

// The key expansion as 16-byte round keys in byte order.
__attribute__((target("aes,sse2"))) void LoadRoundKeys(const std::uint32_t* roundKeys, int rounds,
                                                       __m128i* keys) {
    // Loads rounds + 1 keys, e.g. 11 for AES-128. StoreBE32 puts each word's high byte first,
    // which is the byte order the AES instructions use, and bytes is 16-byte aligned because
    // _mm_load_si128 needs an aligned address.
    for (int r = 0; r <= rounds; ++r) {
        alignas(16) std::uint8_t bytes[16];
        for (int i = 0; i < 4; ++i) StoreBE32(bytes + 4 * i, roundKeys[4 * r + i]);
        keys[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }
}

__attribute__((target("aes,sse2"))) inline __m128i EncryptBlock(__m128i block, const __m128i* keys,
                                                                int rounds) {
    // Whitening XOR with keys[0], then rounds - 1 full rounds and a last round without MixColumns:
    // for rounds = 10, keys 1 to 9 go through aesenc and key 10 through aesenclast.
    block = _mm_xor_si128(block, keys[0]);
    for (int r = 1; r < rounds; ++r) block = _mm_aesenc_si128(block, keys[r]);
    return _mm_aesenclast_si128(block, keys[rounds]);
}

} // namespace

bool HardwareAESAvailable() {
    // A function-local static, so the processor is queried once; both features must be present.
    static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return available;
}

__attribute__((target("aes,sse2"))) void HardwareCBCEncrypt(const std::uint32_t* roundKeys,
                                                            int rounds, const std::uint8_t* iv,
                                                            std::uint8_t* data, std::size_t count) {
    __m128i keys[MaxRounds + 1];
    LoadRoundKeys(roundKeys, rounds, keys);
    // The IV is only read, and the last chain value is not written back, so each call starts its
    // own chain.
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    // Only whole 16-byte blocks are processed; bytes after the last multiple of 16 stay untouched,
    // and count 0 does nothing.
    for (std::size_t at = 0; at + 16 <= count; at += 16) {
        auto* block = reinterpret_cast<__m128i*>(data + at);
        // Each plaintext block is XORed with the previous ciphertext (the IV for the first) before
        // encryption, and the result is both stored and carried on as the next chain value.
        chain = EncryptBlock(_mm_xor_si128(_mm_loadu_si128(block), chain), keys, rounds);
        _mm_storeu_si128(block, chain);
    }
    for (__m128i& key : keys) key = _mm_setzero_si128();
}

__attribute__((target("aes,sse2"))) void HardwareCBCDecrypt(const std::uint32_t* roundKeys,
                                                            int rounds, const std::uint8_t* iv,
                                                            std::uint8_t* data, std::size_t count) {
    // The equivalent inverse cipher: the round keys in reverse order, the inner ones passed
    // through InvMixColumns.
    __m128i encryptKeys[MaxRounds + 1];
    __m128i keys[MaxRounds + 1];
    LoadRoundKeys(roundKeys, rounds, encryptKeys);
    // For rounds = 10: keys[0] = encryptKeys[10], keys[1..9] = InvMixColumns of encryptKeys[9..1],
    // keys[10] = encryptKeys[0].
    keys[0] = encryptKeys[rounds];
    for (int r = 1; r < rounds; ++r) keys[r] = _mm_aesimc_si128(encryptKeys[rounds - r]);
    keys[rounds] = encryptKeys[0];

    // Blocks decrypt independently, so four are in flight at a time.
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    std::size_t at = 0;
    for (; at + 64 <= count; at += 64) {
        auto* blocks = reinterpret_cast<__m128i*>(data + at);
        // All four ciphertext blocks are kept in registers before any store, because decryption is
        // in place and each plaintext needs the previous ciphertext after its slot is overwritten.
        const __m128i c0 = _mm_loadu_si128(blocks), c1 = _mm_loadu_si128(blocks + 1);
        const __m128i c2 = _mm_loadu_si128(blocks + 2), c3 = _mm_loadu_si128(blocks + 3);
        __m128i b0 = _mm_xor_si128(c0, keys[0]), b1 = _mm_xor_si128(c1, keys[0]);
        __m128i b2 = _mm_xor_si128(c2, keys[0]), b3 = _mm_xor_si128(c3, keys[0]);
        for (int r = 1; r < rounds; ++r) {
            b0 = _mm_aesdec_si128(b0, keys[r]);
            b1 = _mm_aesdec_si128(b1, keys[r]);
            b2 = _mm_aesdec_si128(b2, keys[r]);
            b3 = _mm_aesdec_si128(b3, keys[r]);
        }
        // Block 0 takes the chain from the previous group or the IV, blocks 1 to 3 the ciphertext
        // just before them; c3 then chains into the next group.
        _mm_storeu_si128(blocks, _mm_xor_si128(_mm_aesdeclast_si128(b0, keys[rounds]), chain));
        _mm_storeu_si128(blocks + 1, _mm_xor_si128(_mm_aesdeclast_si128(b1, keys[rounds]), c0));
        _mm_storeu_si128(blocks + 2, _mm_xor_si128(_mm_aesdeclast_si128(b2, keys[rounds]), c1));
        _mm_storeu_si128(blocks + 3, _mm_xor_si128(_mm_aesdeclast_si128(b3, keys[rounds]), c2));
        chain = c3;
    }
    // The remaining zero to three whole blocks; for count 80, one group of four runs above and one
    // block here.
    for (; at + 16 <= count; at += 16) {
        auto* block = reinterpret_cast<__m128i*>(data + at);
        const __m128i cipher = _mm_loadu_si128(block);
        __m128i b = _mm_xor_si128(cipher, keys[0]);
        for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, keys[r]);
        _mm_storeu_si128(block, _mm_xor_si128(_mm_aesdeclast_si128(b, keys[rounds]), chain));
        chain = cipher;
    }
    for (__m128i& key : keys) key = _mm_setzero_si128();
    for (__m128i& key : encryptKeys) key = _mm_setzero_si128();
}

#else

// Without the x86 instructions the check reports false and both CBC functions leave data
// unchanged.
bool HardwareAESAvailable() {
    return false;
}
void HardwareCBCEncrypt(const std::uint32_t*, int, const std::uint8_t*, std::uint8_t*,
                        std::size_t) {}
void HardwareCBCDecrypt(const std::uint32_t*, int, const std::uint8_t*, std::uint8_t*,
                        std::size_t) {}

#endif

} // namespace vellix
