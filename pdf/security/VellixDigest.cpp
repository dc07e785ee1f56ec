// MD5 after RFC 1321 and SHA-256/384/512 after FIPS 180-4. The compression functions are written
// out round by round (MD5) or eight rounds per loop pass with rotating variable roles (SHA-2), so
// no round pays for moving the working variables; a hash object costs one virtual call per Feed,
// never per byte.
#include "pdf/security/VellixDigest.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/security/VellixByteOrder.h"

#include <bit>
#include <cstring>

namespace vellix {

namespace {

// Message of the EDCP_hash thrown when Feed or Finish meets an object that was never started or
// was already finished.
const char* const NotStartedMessage = "Hash not initialized";

// The first four bytes become the high half of the 64-bit word.
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadBE32(p)) << 32 | LoadBE32(p + 4);
}

// Inverse of LoadBE64: the high half goes to the first four bytes.
inline void StoreBE64(std::uint8_t* p, std::uint64_t v) {
    StoreBE32(p, static_cast<std::uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<std::uint32_t>(v));
}

// ---------------------------------------------------------------------------------------------
// MD5 steps (RFC 1321, section 3.4): a = b + ((a + f(b,c,d) + X[k] + T[i]) <<< s).

template <int S>
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t t) {
    // d ^ (b & (c ^ d)) takes c where b has a one bit and d where it has a zero, the same value as
    // (b & c) | (~b & d) with one operation fewer.
    a = std::rotl(a + (d ^ (b & (c ^ d))) + x + t, S) + b;
}
template <int S>
inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t t) {
    // c ^ (d & (b ^ c)) takes b where d has a one bit and c elsewhere, the same value as (b & d) |
    // (c & ~d).
    a = std::rotl(a + (c ^ (d & (b ^ c))) + x + t, S) + b;
}
template <int S>
inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t t) {
    // The parity of b, c and d.
    a = std::rotl(a + (b ^ c ^ d) + x + t, S) + b;
}
template <int S>
inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x, std::uint32_t t) {
    a = std::rotl(a + (c ^ (b | ~d)) + x + t, S) + b;
}

// Compresses one 64-byte block into the four chaining words; MD5Update passes either Buffer or a
// whole block taken straight from the input.
void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    // MD5 reads its sixteen message words little-endian, whereas the SHA-2 code below reads
    // big-endian.
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1
    StepF<7>(a, b, c, d, x[0], 0xd76aa478);
    // Each step writes one variable, and the next step passes the four rotated by one place, so a,
    // d, c and b take turns without any copying.
    StepF<12>(d, a, b, c, x[1], 0xe8c7b756);
    StepF<17>(c, d, a, b, x[2], 0x242070db);
    StepF<22>(b, c, d, a, x[3], 0xc1bdceee);
    StepF<7>(a, b, c, d, x[4], 0xf57c0faf);
    StepF<12>(d, a, b, c, x[5], 0x4787c62a);
    StepF<17>(c, d, a, b, x[6], 0xa8304613);
    StepF<22>(b, c, d, a, x[7], 0xfd469501);
    StepF<7>(a, b, c, d, x[8], 0x698098d8);
    StepF<12>(d, a, b, c, x[9], 0x8b44f7af);
    StepF<17>(c, d, a, b, x[10], 0xffff5bb1);
    StepF<22>(b, c, d, a, x[11], 0x895cd7be);
    StepF<7>(a, b, c, d, x[12], 0x6b901122);
    StepF<12>(d, a, b, c, x[13], 0xfd987193);
    StepF<17>(c, d, a, b, x[14], 0xa679438e);
    StepF<22>(b, c, d, a, x[15], 0x49b40821);

    // Round 2
    StepG<5>(a, b, c, d, x[1], 0xf61e2562);
    StepG<9>(d, a, b, c, x[6], 0xc040b340);
    StepG<14>(c, d, a, b, x[11], 0x265e5a51);
    StepG<20>(b, c, d, a, x[0], 0xe9b6c7aa);
    StepG<5>(a, b, c, d, x[5], 0xd62f105d);
    StepG<9>(d, a, b, c, x[10], 0x02441453);
    StepG<14>(c, d, a, b, x[15], 0xd8a1e681);
    StepG<20>(b, c, d, a, x[4], 0xe7d3fbc8);
    StepG<5>(a, b, c, d, x[9], 0x21e1cde6);
    StepG<9>(d, a, b, c, x[14], 0xc33707d6);
    StepG<14>(c, d, a, b, x[3], 0xf4d50d87);
    StepG<20>(b, c, d, a, x[8], 0x455a14ed);
    StepG<5>(a, b, c, d, x[13], 0xa9e3e905);
    StepG<9>(d, a, b, c, x[2], 0xfcefa3f8);
    StepG<14>(c, d, a, b, x[7], 0x676f02d9);
    StepG<20>(b, c, d, a, x[12], 0x8d2a4c8a);

    // Round 3
    StepH<4>(a, b, c, d, x[5], 0xfffa3942);
    StepH<11>(d, a, b, c, x[8], 0x8771f681);
    StepH<16>(c, d, a, b, x[11], 0x6d9d6122);
    StepH<23>(b, c, d, a, x[14], 0xfde5380c);
    StepH<4>(a, b, c, d, x[1], 0xa4beea44);
    StepH<11>(d, a, b, c, x[4], 0x4bdecfa9);
    StepH<16>(c, d, a, b, x[7], 0xf6bb4b60);
    StepH<23>(b, c, d, a, x[10], 0xbebfbc70);
    StepH<4>(a, b, c, d, x[13], 0x289b7ec6);
    StepH<11>(d, a, b, c, x[0], 0xeaa127fa);
    StepH<16>(c, d, a, b, x[3], 0xd4ef3085);
    StepH<23>(b, c, d, a, x[6], 0x04881d05);
    StepH<4>(a, b, c, d, x[9], 0xd9d4d039);
    StepH<11>(d, a, b, c, x[12], 0xe6db99e5);
    StepH<16>(c, d, a, b, x[15], 0x1fa27cf8);
    StepH<23>(b, c, d, a, x[2], 0xc4ac5665);

    // Round 4
    StepI<6>(a, b, c, d, x[0], 0xf4292244);
    StepI<10>(d, a, b, c, x[7], 0x432aff97);
    StepI<15>(c, d, a, b, x[14], 0xab9423a7);
    StepI<21>(b, c, d, a, x[5], 0xfc93a039);
    StepI<6>(a, b, c, d, x[12], 0x655b59c3);
    StepI<10>(d, a, b, c, x[3], 0x8f0ccc92);
    StepI<15>(c, d, a, b, x[10], 0xffeff47d);
    StepI<21>(b, c, d, a, x[1], 0x85845dd1);
    StepI<6>(a, b, c, d, x[8], 0x6fa87e4f);
    StepI<10>(d, a, b, c, x[15], 0xfe2ce6e0);
    StepI<15>(c, d, a, b, x[6], 0xa3014314);
    StepI<21>(b, c, d, a, x[13], 0x4e0811a1);
    StepI<6>(a, b, c, d, x[4], 0xf7537e82);
    StepI<10>(d, a, b, c, x[11], 0xbd3af235);
    StepI<15>(c, d, a, b, x[2], 0x2ad7d2bb);
    StepI<21>(b, c, d, a, x[9], 0xeb86d391);

    // The block result is added to the chaining value modulo 2^32, so each block depends on all
    // earlier ones.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---------------------------------------------------------------------------------------------
// SHA-256 (FIPS 180-4, sections 4.1.2, 4.2.2, 5.3.3, 6.2)

constexpr std::uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Copied into CurrentHash by TDCP_sha256::Start as the starting chaining value.
constexpr std::uint32_t H256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// One round with the roles of the eight working variables given by the argument order; instead
// of shifting h..a down by one, the next call passes them rotated.
inline void Round256(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                     std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                     std::uint32_t kw) {
    // t1 = h + Σ1(e) + Ch(e, f, g) + kw, where Ch is written as g ^ (e & (f ^ g)), taking f where
    // e is one and g where it is zero.
    const std::uint32_t t1 =
        h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
    // t2 = Σ0(a) + Maj(a, b, c); (a & b) | (c & (a | b)) is one where at least two of the three
    // bits are one.
    const std::uint32_t t2 =
        (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) | (c & (a | b)));
    // Only two variables change: d becomes the new e and h the new a; the caller's rotated
    // argument order moves every other one down a place without a copy.
    d += t1;
    h = t1 + t2;
}

// ---------------------------------------------------------------------------------------------
// SHA-384 and SHA-512 (FIPS 180-4, sections 4.1.3, 4.2.3, 5.3.4, 5.3.5, 6.4, 6.5)

constexpr std::uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Initial chaining value loaded by TDCP_sha384::Start.
constexpr std::uint64_t H384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                   0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                   0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

// Initial chaining value loaded by TDCP_sha512::Start.
constexpr std::uint64_t H512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Same role rotation as Round256, on 64-bit words with the SHA-512 rotation amounts.
inline void Round512(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& d,
                     std::uint64_t e, std::uint64_t f, std::uint64_t g, std::uint64_t& h,
                     std::uint64_t kw) {
    const std::uint64_t t1 =
        h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) + (g ^ (e & (f ^ g))) + kw;
    const std::uint64_t t2 =
        (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & b) | (c & (a | b)));
    d += t1;
    h = t1 + t2;
}

// Start resets any earlier state, Feed with an empty view returns at once, and Finish still pads,
// so empty input yields the digest of the empty message.
TBytes HashOf(TDCP_hash& hash, TBytesView bytes) {
    TBytes digest(hash.HashSize(), '\0');
    hash.Start();
    hash.Feed(bytes.data(), bytes.size());
    hash.Finish(digest.data());
    return digest;
}

} // namespace

// Gives callers of the digest header WipeMemory without their including VellixExtra.h.
void WipeBytes(void* bytes, std::size_t count) {
    WipeMemory(bytes, count);
}

// ---------------------------------------------------------------------------------------------
// MD5

void MD5Init(TMD5Context& context) {
    // The four starting chaining words of RFC 1321; a zero Count means no bytes are buffered.
    context.State[0] = 0x67452301;
    context.State[1] = 0xefcdab89;
    context.State[2] = 0x98badcfe;
    context.State[3] = 0x10325476;
    context.Count[0] = 0;
    context.Count[1] = 0;
    std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(TMD5Context& context, const void* bytes, std::size_t count) {
    // Zero bytes change nothing, and returning here also skips memcpy when an empty view passes a
    // null pointer.
    if (count == 0) return;
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    // Buffered bytes come from the bit count, (bits / 8) mod 64, read before count is added. E.g.
    // Count[0] = 488 gives index 61; feeding 10 bytes fills the last 3, compresses, and leaves 7
    // at the start of Buffer.
    std::size_t index = (context.Count[0] >> 3) & 0x3f;

    // The bit count is kept modulo 2^64 as two 32-bit words, low word first.
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(context.Count[1]) << 32 | context.Count[0]) +
        (static_cast<std::uint64_t>(count) << 3);
    // The 64-bit sum is split back into low and high words; lengths beyond 2^64 bits wrap.
    context.Count[0] = static_cast<std::uint32_t>(bits);
    context.Count[1] = static_cast<std::uint32_t>(bits >> 32);

    // A partial block is completed first; input too short to complete it is only appended.
    if (index != 0) {
        const std::size_t fill = 64 - index;
        if (count < fill) {
            std::memcpy(context.Buffer + index, input, count);
            return;
        }
        std::memcpy(context.Buffer + index, input, fill);
        MD5Transform(context.State, context.Buffer);
        input += fill;
        count -= fill;
        index = 0;
    }
    // Whole blocks are compressed directly from the input; a tail under 64 bytes waits in Buffer.
    for (; count >= 64; input += 64, count -= 64) MD5Transform(context.State, input);
    if (count != 0) std::memcpy(context.Buffer, input, count);
}

void MD5Final(TMD5Context& context, std::uint8_t digest[MD5DigestSize]) {
    // The length is captured before padding because the two MD5Update calls below add to Count.
    std::uint8_t lengthBytes[8];
    StoreLE32(lengthBytes, context.Count[0]);
    StoreLE32(lengthBytes + 4, context.Count[1]);

    // Pad with 0x80 and zeros to 56 bytes modulo 64, then append the 64-bit bit length.
    static const std::uint8_t padding[64] = {0x80};
    const std::size_t index = (context.Count[0] >> 3) & 0x3f;
    // Pads to 56 mod 64 with 1 to 64 bytes: index 55 needs only the 0x80 byte, index 56 needs 64,
    // so the 8 length bytes close a second block.
    const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, padding, padLength);
    MD5Update(context, lengthBytes, 8);

    for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, context.State[i]);
    // Zeroes the chaining words too, so the context must go through MD5Init again before reuse.
    WipeBytes(&context, sizeof context);
}

TBytes MD5OfBytes(TBytesView bytes) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, bytes.data(), bytes.size());
    TBytes digest(MD5DigestSize, '\0');
    MD5Final(context, reinterpret_cast<std::uint8_t*>(digest.data()));
    return digest;
}

std::string DigestToHex(TBytesView digest) {
    static const char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const char ch : digest) {
        // Cast to unsigned char so bytes from 0x80 up never index with a negative value; 0xA7
        // gives 'a' then '7'.
        const auto byte = static_cast<unsigned char>(ch);
        text.push_back(hexDigits[byte >> 4]);
        text.push_back(hexDigits[byte & 0x0f]);
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// SHA-256

void TDCP_sha256::Wipe() {
    // Called by the constructor, destructor, Start and Finish; clearing Started makes Feed and
    // Finish throw until Start runs.
    WipeBytes(HashBuffer, sizeof HashBuffer);
    WipeBytes(CurrentHash, sizeof CurrentHash);
    BitCount = 0;
    Index = 0;
    Started = false;
}

void TDCP_sha256::Start() {
    Wipe();
    // Wipe has already cleared buffer, count and Index, so only the initial value and the flag
    // remain to set.
    std::memcpy(CurrentHash, H256, sizeof CurrentHash);
    Started = true;
}

void TDCP_sha256::Compress(const std::uint8_t* block) {
    std::uint32_t w[64];
    // The first 16 schedule words are the block read big-endian; later words mix four earlier ones
    // through σ0 and σ1, e.g. w[16] from w[0], w[1], w[9] and w[14].
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 =
            std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    std::uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
    std::uint32_t e = CurrentHash[4], f = CurrentHash[5], g = CurrentHash[6], h = CurrentHash[7];
    // Each call passes the variables rotated one more place; after eight calls every variable is
    // back in its own role, so the 64 rounds run as 8 passes.
    for (int t = 0; t < 64; t += 8) {
        Round256(a, b, c, d, e, f, g, h, K256[t] + w[t]);
        Round256(h, a, b, c, d, e, f, g, K256[t + 1] + w[t + 1]);
        Round256(g, h, a, b, c, d, e, f, K256[t + 2] + w[t + 2]);
        Round256(f, g, h, a, b, c, d, e, K256[t + 3] + w[t + 3]);
        Round256(e, f, g, h, a, b, c, d, K256[t + 4] + w[t + 4]);
        Round256(d, e, f, g, h, a, b, c, K256[t + 5] + w[t + 5]);
        Round256(c, d, e, f, g, h, a, b, K256[t + 6] + w[t + 6]);
        Round256(b, c, d, e, f, g, h, a, K256[t + 7] + w[t + 7]);
    }
    CurrentHash[0] += a;
    CurrentHash[1] += b;
    CurrentHash[2] += c;
    CurrentHash[3] += d;
    CurrentHash[4] += e;
    CurrentHash[5] += f;
    CurrentHash[6] += g;
    CurrentHash[7] += h;
}

void TDCP_sha256::Feed(const void* bytes, std::size_t count) {
    // The started check comes before the zero-length check, so an empty Feed on an object not
    // started throws too.
    if (!Started) throw EDCP_hash(NotStartedMessage);
    if (count == 0) return;
    const auto* input = static_cast<const std::uint8_t*>(bytes);
    BitCount += static_cast<std::uint64_t>(count) << 3;

    // Index stays below 64 after every Feed because whole blocks are always consumed.
    if (Index != 0) {
        const std::size_t fill = sizeof HashBuffer - Index;
        if (count < fill) {
            std::memcpy(HashBuffer + Index, input, count);
            Index += count;
            return;
        }
        std::memcpy(HashBuffer + Index, input, fill);
        Compress(HashBuffer);
        input += fill;
        count -= fill;
        Index = 0;
    }
    // Full blocks are compressed directly from the input; the remainder is copied to HashBuffer
    // and Index records its length.
    for (; count >= sizeof HashBuffer; input += sizeof HashBuffer, count -= sizeof HashBuffer)
        Compress(input);
    if (count != 0) std::memcpy(HashBuffer, input, count);
    Index = count;
}

void TDCP_sha256::Finish(void* out) {
    if (!Started) throw EDCP_hash(NotStartedMessage);
    // Index is below 64 on entry, so the 0x80 byte always fits.
    HashBuffer[Index++] = 0x80;
    // The last 8 bytes of a block hold the length. With 56 bytes waiting, Index becomes 57, so
    // this block is zero-filled and compressed and the length goes into a fresh one; with 55
    // waiting, one block suffices.
    if (Index > 56) {
        std::memset(HashBuffer + Index, 0, sizeof HashBuffer - Index);
        Compress(HashBuffer);
        Index = 0;
    }
    std::memset(HashBuffer + Index, 0, 56 - Index);
    // Bit count big-endian in bytes 56 to 63.
    StoreBE64(HashBuffer + 56, BitCount);
    Compress(HashBuffer);

    auto* digest = static_cast<std::uint8_t*>(out);
    for (int i = 0; i < 8; ++i) StoreBE32(digest + 4 * i, CurrentHash[i]);
    // The digest is already in out; Wipe clears Started, so the object needs Start before the next
    // message.
    Wipe();
}

// ---------------------------------------------------------------------------------------------
// SHA-384 / SHA-512

void TDCP_sha512base::Wipe() {
    // Same reset as the SHA-256 version, for the 128-byte buffer and the two-word bit count.
    WipeBytes(HashBuffer, sizeof HashBuffer);
    WipeBytes(CurrentHash, sizeof CurrentHash);
    BitCountHi = 0;
    BitCountLo = 0;
    Index = 0;
    Started = false;
}

void TDCP_sha512base::StartWith(const std::uint64_t (&initial)[8]) {
    Wipe();
    std::memcpy(CurrentHash, initial, sizeof CurrentHash);
    Started = true;
}

void TDCP_sha512base::Compress(const std::uint8_t* block) {
    std::uint64_t w[80];
    // 80 schedule words read big-endian from the 128-byte block, with the SHA-512 σ0 and σ1
    // amounts.
    for (int t = 0; t < 16; ++t) w[t] = LoadBE64(block + 8 * t);
    for (int t = 16; t < 80; ++t) {
        const std::uint64_t s0 =
            std::rotr(w[t - 15], 1) ^ std::rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const std::uint64_t s1 =
            std::rotr(w[t - 2], 19) ^ std::rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }

    std::uint64_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];
    std::uint64_t e = CurrentHash[4], f = CurrentHash[5], g = CurrentHash[6], h = CurrentHash[7];
    // 80 rounds as 10 passes of eight, with the same role rotation as SHA-256.
    for (int t = 0; t < 80; t += 8) {
        Round512(a, b, c, d, e, f, g, h, K512[t] + w[t]);
        Round512(h, a, b, c, d, e, f, g, K512[t + 1] + w[t + 1]);
        Round512(g, h, a, b, c, d, e, f, K512[t + 2] + w[t + 2]);
        Round512(f, g, h, a, b, c, d, e, K512[t + 3] + w[t + 3]);
        Round512(e, f, g, h, a, b, c, d, K512[t + 4] + w[t + 4]);
        Round512(d, e, f, g, h, a, b, c, K512[t + 5] + w[t + 5]);
        Round512(c, d, e, f, g, h, a, b, K512[t + 6] + w[t + 6]);
        Round512(b, c, d, e, f, g, h, a, K512[t + 7] + w[t + 7]);
    }
    CurrentHash[0] += a;
    CurrentHash[1] += b;
    CurrentHash[2] += c;
    CurrentHash[3] += d;
    CurrentHash[4] += e;
    CurrentHash[5] += f;
    CurrentHash[6] += g;
    CurrentHash[7] += h;
}

void TDCP_sha512base::Feed(const void* bytes, std::size_t count) {
    if (!Started) throw EDCP_hash(NotStartedMessage);
    if (count == 0) return;
    const auto* input = static_cast<const std::uint8_t*>(bytes);

    // 128-bit bit count: add count * 8, carrying into the high word.
    const std::uint64_t addLo = static_cast<std::uint64_t>(count) << 3;
    const std::uint64_t addHi = static_cast<std::uint64_t>(count) >> 61;
    BitCountLo += addLo;
    // An unsigned sum is below an addend exactly when it wrapped. E.g. BitCountLo = 2^64 - 8 plus
    // addLo = 16 leaves 8, below 16, so one is carried.
    BitCountHi += addHi + (BitCountLo < addLo ? 1 : 0);

    // Same buffering as SHA-256 with 128-byte blocks; Index stays below 128 between calls.
    if (Index != 0) {
        const std::size_t fill = sizeof HashBuffer - Index;
        if (count < fill) {
            std::memcpy(HashBuffer + Index, input, count);
            Index += count;
            return;
        }
        std::memcpy(HashBuffer + Index, input, fill);
        Compress(HashBuffer);
        input += fill;
        count -= fill;
        Index = 0;
    }
    for (; count >= sizeof HashBuffer; input += sizeof HashBuffer, count -= sizeof HashBuffer)
        Compress(input);
    if (count != 0) std::memcpy(HashBuffer, input, count);
    Index = count;
}

void TDCP_sha512base::FinishTo(void* out, std::size_t size) {
    if (!Started) throw EDCP_hash(NotStartedMessage);
    HashBuffer[Index++] = 0x80;
    // The length takes 16 bytes here, so the block that carries it may have at most 112 bytes
    // used.
    if (Index > 112) {
        std::memset(HashBuffer + Index, 0, sizeof HashBuffer - Index);
        Compress(HashBuffer);
        Index = 0;
    }
    std::memset(HashBuffer + Index, 0, 112 - Index);
    // The 128-bit count, high word first.
    StoreBE64(HashBuffer + 112, BitCountHi);
    StoreBE64(HashBuffer + 120, BitCountLo);
    Compress(HashBuffer);

    // All eight words go into a temporary and only the first size bytes are copied: 48 for
    // SHA-384, 64 for SHA-512; size must not exceed 64.
    std::uint8_t digest[64];
    for (int i = 0; i < 8; ++i) StoreBE64(digest + 8 * i, CurrentHash[i]);
    std::memcpy(out, digest, size);
    // The temporary holds the full state words, so it is wiped along with the object.
    WipeBytes(digest, sizeof digest);
    Wipe();
}

void TDCP_sha384::Start() {
    // SHA-384 shares the compression and differs only in this initial value and its 48-byte
    // output.
    StartWith(H384);
}
void TDCP_sha384::Finish(void* out) {
    FinishTo(out, DigestSize);
}

void TDCP_sha512::Start() {
    StartWith(H512);
}
void TDCP_sha512::Finish(void* out) {
    FinishTo(out, DigestSize);
}

TBytes SHA256OfBytes(TBytesView bytes) {
    // A local object: HashOf starts and finishes it, and its destructor wipes it again on return.
    TDCP_sha256 hash;
    return HashOf(hash, bytes);
}

TBytes SHA384OfBytes(TBytesView bytes) {
    TDCP_sha384 hash;
    return HashOf(hash, bytes);
}

TBytes SHA512OfBytes(TBytesView bytes) {
    TDCP_sha512 hash;
    return HashOf(hash, bytes);
}

} // namespace vellix
