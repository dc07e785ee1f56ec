// RC4 and AES against published vectors (RFC 6229, FIPS 197 appendix C, NIST SP 800-38A F.2),
// the PDF layout of AES-encrypted strings (IV in front, RFC 5652 padding) with its failure
// results, both ciphers fed in pieces, and the random source behind the IVs.
#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixRandom.h"

#include "SecurityFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vellix;

namespace {

using securityfixture::Hex;
using securityfixture::ToHex;

TBytes Counting(std::size_t length) {
    TBytes bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
    return bytes;
}

const TBytes Key128 = Hex("000102030405060708090a0b0c0d0e0f");
const TBytes Key256 = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// ---------------------------------------------------------------------------------------------
// RC4

TEST(RC4, KnownKeystreams) {
    EXPECT_EQ(ToHex(RC4Crypt("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(ToHex(RC4Crypt("Secret", "Attack at dawn")), "45a01f645fc35b383552544b9bf5");
    // RFC 6229, key 0x0102030405: keystream at offsets 0 and 16.
    EXPECT_EQ(ToHex(RC4Crypt(Hex("0102030405"), TBytes(32, '\0'))),
              "b2396305f03dc027ccc3524a0a1118a8"
              "6982944f18fc82d589c403a47a0d0919");
}

TEST(RC4, SymmetricAndKeyRepeatsCyclically) {
    const TBytes key = Hex("a1b2c3d4e5");
    const TBytes data = Counting(1000);
    EXPECT_EQ(RC4Crypt(key, RC4Crypt(key, data)), data);

    TBytes repeated;
    while (repeated.size() < 256) repeated += key;
    repeated.resize(256);
    EXPECT_EQ(RC4Crypt(repeated, data), RC4Crypt(key, data));

    EXPECT_EQ(RC4Crypt(key, ""), "");
    EXPECT_EQ(RC4Crypt("", data), "");
}

// Data lengths around the AES block size and splits of data into pieces: each split's sizes
// repeat until the data is used up (0: an empty piece; the last piece may be shorter).
const std::size_t PieceLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 257};
const std::vector<std::size_t> PieceSplits[] = {
    {1000}, {1}, {15}, {16}, {17}, {0, 5, 11, 33}, {7, 64, 3}, {32, 0, 16, 1},
};

// The pieces of data under split.
std::vector<TBytesView> Pieces(TBytesView data, const std::vector<std::size_t>& split) {
    std::vector<TBytesView> pieces;
    for (std::size_t at = 0, i = 0; at < data.size(); ++i) {
        const std::size_t size = std::min(split[i % split.size()], data.size() - at);
        pieces.push_back(data.substr(at, size));
        at += size;
    }
    return pieces;
}

TEST(RC4, PiecesGiveTheOneShotBytes) {
    const TBytes key = Hex("0102030405");
    for (const std::size_t length : PieceLengths) {
        const TBytes data = Counting(length);
        for (const auto& split : PieceSplits) {
            SCOPED_TRACE(std::to_string(length) + " in pieces of " + std::to_string(split[0]));
            TRC4Stream stream(key);
            TBytes out;
            for (const TBytesView piece : Pieces(data, split)) stream.Append(out, piece);
            EXPECT_EQ(out, RC4Crypt(key, data));
        }
    }
    TRC4Stream keyless("");
    TBytes out;
    keyless.Append(out, "data");
    EXPECT_EQ(out, "");
}

TEST(RC4, TwoStreamsAtOnceGiveWhatEachGivesAlone) {
    // Pieces of one length run together; pieces of two lengths, a keyless stream and one
    // stream named twice run one after the other. Each stream goes on from where it was.
    const TBytes key = Hex("0102030405"), otherKey = Hex("a1b2c3d4e5f60718");
    const TBytes data = Counting(3000), otherData = Counting(3001).substr(1);
    struct TCase {
        std::size_t First, Second;
    };
    for (const TCase c : {TCase{0, 0}, TCase{1, 1}, TCase{7, 7}, TCase{1000, 1000},
                          TCase{1000, 999}, TCase{0, 5}}) {
        SCOPED_TRACE(std::to_string(c.First) + " and " + std::to_string(c.Second));
        TRC4Stream first(key), second(otherKey);
        TBytes out = "head", otherOut;
        TRC4Stream::AppendTwo(first, out, TBytesView(data).substr(0, c.First), second, otherOut,
                              TBytesView(otherData).substr(0, c.Second));
        TRC4Stream::AppendTwo(first, out, TBytesView(data).substr(c.First, 500), second, otherOut,
                              TBytesView(otherData).substr(c.Second, 500));
        EXPECT_EQ(out, "head" + RC4Crypt(key, data.substr(0, c.First + 500)));
        EXPECT_EQ(otherOut, RC4Crypt(otherKey, otherData.substr(0, c.Second + 500)));
    }
    TRC4Stream keyless(""), keyed(key), twice(key);
    TBytes none, some;
    TRC4Stream::AppendTwo(keyless, none, "data", keyed, some, "data");
    EXPECT_EQ(none, "");
    EXPECT_EQ(some, RC4Crypt(key, "data"));
    TBytes a, b;
    TRC4Stream::AppendTwo(twice, a, "abcd", twice, b, "efgh");
    EXPECT_EQ(a + b, RC4Crypt(key, "abcdefgh"));
}

// ---------------------------------------------------------------------------------------------
// AES block cipher

struct BlockVector {
    TBytes key;
    const char* cipher;
};

// FIPS 197 appendix C.1, C.2, C.3: plaintext 00112233445566778899aabbccddeeff.
const BlockVector FIPS197Vectors[] = {
    {Key128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {Hex("000102030405060708090a0b0c0d0e0f1011121314151617"), "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {Key256, "8ea2b7ca516745bfeafc49904b496089"},
};
const TBytes FIPS197Plain = Hex("00112233445566778899aabbccddeeff");

TEST(AESBlock, FIPS197AppendixC) {
    for (const auto& v : FIPS197Vectors) {
        SCOPED_TRACE(8 * v.key.size());
        TAESContext enc, dec;
        ASSERT_TRUE(AESPrepareEncrypt(enc, v.key.data(), v.key.size()));
        ASSERT_TRUE(AESPrepareDecrypt(dec, v.key.data(), 8 * v.key.size())); // length in bits
        EXPECT_EQ(enc.RoundMarker, 16 * (6 + v.key.size() / 4));
        EXPECT_EQ(dec.RoundMarker, enc.RoundMarker);

        std::uint8_t block[16];
        std::copy(FIPS197Plain.begin(), FIPS197Plain.end(), block);
        ASSERT_TRUE(AESEncryptBlock(enc, block, block));
        EXPECT_EQ(ToHex(TBytes(reinterpret_cast<char*>(block), 16)), v.cipher);
        ASSERT_TRUE(AESDecryptBlock(dec, block, block));
        EXPECT_EQ(TBytes(reinterpret_cast<char*>(block), 16), FIPS197Plain);

        // One block of CBC with a zero IV is the bare cipher.
        EXPECT_EQ(ToHex(AESEncryptCBC(v.key, TBytes(16, '\0'), FIPS197Plain)), v.cipher);
    }
}

TEST(AESBlock, UnpreparedContextDoesNothing) {
    for (const std::size_t length : {0u, 8u, 20u, 64u, 100u, 512u}) {
        TAESContext context;
        const TBytes key(64, 'k');
        EXPECT_FALSE(AESPrepareEncrypt(context, key.data(), length)) << length;
        EXPECT_EQ(context.RoundMarker, 0);
        std::uint8_t in[16] = {1, 2, 3}, out[16] = {9, 9, 9};
        EXPECT_FALSE(AESEncryptBlock(context, in, out));
        EXPECT_FALSE(AESDecryptBlock(context, in, out));
        EXPECT_EQ(out[0], 9);
    }
    // A prepared context becomes unprepared when wiped or prepared again with a bad length.
    TAESContext context;
    ASSERT_TRUE(AESPrepareEncrypt(context, Key128.data(), 16));
    AESWipe(context);
    EXPECT_EQ(context.RoundMarker, 0);
    ASSERT_TRUE(AESPrepareDecrypt(context, Key128.data(), 16));
    EXPECT_FALSE(AESPrepareDecrypt(context, Key128.data(), 17));
    std::uint8_t block[16] = {};
    EXPECT_FALSE(AESDecryptBlock(context, block, block));
}

// ---------------------------------------------------------------------------------------------
// AES-CBC

// The codes this processor can run: the portable one always, the hardware one when present.
std::vector<TAESCode> AvailableCodes() {
    std::vector<TAESCode> codes = {TAESCode::Portable};
    const TAESCode before = SelectedAESCode();
    if (SelectAESCode(TAESCode::Hardware)) codes.push_back(TAESCode::Hardware);
    SelectAESCode(before);
    return codes;
}

// Selects a code for one scope.
class TSelectedCode {
public:
    explicit TSelectedCode(TAESCode code) : FBefore(SelectedAESCode()) { SelectAESCode(code); }
    ~TSelectedCode() { SelectAESCode(FBefore); }
    TSelectedCode(const TSelectedCode&) = delete;
    TSelectedCode& operator=(const TSelectedCode&) = delete;

private:
    TAESCode FBefore;
};

TEST(AESCBC, SP800_38A_F2) {
    const TBytes iv = Hex("000102030405060708090a0b0c0d0e0f");
    const TBytes plain = Hex("6bc1bee22e409f96e93d7e117393172a"
                             "ae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52ef"
                             "f69f2445df4f9b17ad2b417be66c3710");
    const struct {
        TBytes key;
        const char* cipher;
    } vectors[] = {
        {Hex("2b7e151628aed2a6abf7158809cf4f3c"), // F.2.1
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {Hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"), // F.2.3
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), // F.2.5
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const TAESCode code : AvailableCodes()) {
        TSelectedCode selected(code);
        for (const auto& v : vectors) {
            SCOPED_TRACE(8 * v.key.size());
            SCOPED_TRACE(static_cast<int>(code));
            EXPECT_EQ(ToHex(AESEncryptCBC(v.key, iv, plain)), v.cipher);
            EXPECT_EQ(AESDecryptCBC(v.key, iv, Hex(v.cipher)), plain);
        }
    }
}

// The hardware code works on four blocks at a time when decrypting: lengths around and
// between multiples of four blocks, at every key size, give the portable code's bytes.
TEST(AESCBC, HardwareAndPortableCodesGiveTheSameBytes) {
    const std::vector<TAESCode> codes = AvailableCodes();
    if (codes.size() < 2) GTEST_SKIP() << "this processor has no AES instructions";
    const TBytes iv = Counting(16).substr(0, 16);
    for (const std::size_t keyLength : {16u, 24u, 32u}) {
        const TBytes key = RandomBytes(keyLength);
        for (std::size_t blocks = 1; blocks <= 21; ++blocks) {
            SCOPED_TRACE(blocks);
            const TBytes data = RandomBytes(16 * blocks);
            TBytes sealed[2], opened[2];
            for (std::size_t i = 0; i < 2; ++i) {
                TSelectedCode selected(codes[i]);
                sealed[i] = AESEncryptCBC(key, iv, data);
                opened[i] = AESDecryptCBC(key, iv, data);
            }
            EXPECT_EQ(sealed[0], sealed[1]);
            EXPECT_EQ(opened[0], opened[1]);
            EXPECT_EQ(AESDecryptCBC(key, iv, sealed[0]), data);
        }
    }
}

TEST(AESCBC, RejectsBadKeyIvOrLength) {
    const TBytes iv(16, '\x42');
    const TBytes data = Counting(32);
    for (const std::size_t keyLength : {0u, 1u, 15u, 17u, 23u, 31u, 33u, 128u}) {
        const TBytes key(keyLength, 'k');
        EXPECT_EQ(AESEncryptCBC(key, iv, data), "") << keyLength;
        EXPECT_EQ(AESDecryptCBC(key, iv, data), "") << keyLength;
    }
    for (const std::size_t dataLength : {1u, 15u, 17u, 33u}) {
        EXPECT_EQ(AESEncryptCBC(Key128, iv, Counting(dataLength)), "") << dataLength;
        EXPECT_EQ(AESDecryptCBC(Key128, iv, Counting(dataLength)), "") << dataLength;
    }
    EXPECT_EQ(AESEncryptCBC(Key128, TBytes(15, 'v'), data), "");
    EXPECT_EQ(AESDecryptCBC(Key128, TBytes(17, 'v'), data), "");
    EXPECT_EQ(AESEncryptCBC(Key128, iv, ""), "");
    EXPECT_EQ(AESDecryptCBC(Key256, iv, ""), "");
}

// ---------------------------------------------------------------------------------------------
// IV and padding layout

TEST(AESWithIV, RoundTripsEveryLengthWithExactSize) {
    for (const TBytes& key : {Key128, Key256}) {
        for (std::size_t length = 0; length <= 64; ++length) {
            const TBytes data = Counting(length);
            const TBytes sealed = AESEncryptWithIV(key, data);
            const std::size_t pad = 16 - length % 16;
            ASSERT_EQ(sealed.size(), 16 + length + pad) << length;
            EXPECT_EQ(AESDecryptWithIV(key, sealed), data) << length;

            // The padding is RFC 5652's: `pad` bytes of value `pad` before encryption.
            const TBytes plain = AESDecryptCBC(key, sealed.substr(0, 16), sealed.substr(16));
            EXPECT_EQ(plain, data + TBytes(pad, static_cast<char>(pad))) << length;
        }
    }
}

TEST(AESWithIV, FreshIVEachCall) {
    const TBytes data = "same data";
    const TBytes a = AESEncryptWithIV(Key128, data), b = AESEncryptWithIV(Key128, data);
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
    EXPECT_NE(a.substr(16), b.substr(16));
    EXPECT_EQ(AESDecryptWithIV(Key128, a), data);
    EXPECT_EQ(AESDecryptWithIV(Key128, b), data);
}

// The same random draws give the same bytes in pieces as in one call, in both AES codes (the
// chaining from piece to piece runs through each) and at every key size.
TEST(AESWithIV, PiecesGiveTheOneShotBytes) {
    const TBytes key192 = Hex("000102030405060708090a0b0c0d0e0f1011121314151617");
    for (const TAESCode code : AvailableCodes()) {
        TSelectedCode selected(code);
        for (const TBytes& key : {Key128, key192, Key256}) {
            for (const std::size_t length : PieceLengths) {
                const TBytes data = Counting(length);
                SeedRandomSource(length);
                const TBytes whole = AESEncryptWithIV(key, data);
                ASSERT_EQ(TAESEncryptStream::EncryptedSize(length), whole.size()) << length;
                for (const auto& split : PieceSplits) {
                    SCOPED_TRACE(std::to_string(static_cast<int>(code)) + " " +
                                 std::to_string(key.size()) + " " + std::to_string(length) +
                                 " in pieces of " + std::to_string(split[0]));
                    SeedRandomSource(length);
                    TAESEncryptStream stream(key);
                    TBytes out;
                    for (const TBytesView piece : Pieces(data, split)) stream.Append(out, piece);
                    // The IV comes with the first piece and each block once it is whole;
                    // the last one, short or padding only, with Finish.
                    EXPECT_EQ(out.size(), length == 0 ? 0 : 16 + length - length % 16);
                    stream.Finish(out);
                    EXPECT_EQ(ToHex(out), ToHex(whole));
                }
            }
        }
    }
}

TEST(AESWithIV, PiecesDrawTheIVWhenMadeAndNothingForABadKey) {
    // The IV is the first draw after the stream is made, before any piece: whatever is drawn
    // next (another string's IV) follows it in the random source.
    SeedRandomSource(21);
    const TBytes draws = RandomBytes(32);
    SeedRandomSource(21);
    TAESEncryptStream stream(Key128);
    EXPECT_EQ(RandomBytes(16), draws.substr(16));
    TBytes out;
    stream.Append(out, "abc");
    stream.Finish(out);
    EXPECT_EQ(out.substr(0, 16), draws.substr(0, 16));
    EXPECT_EQ(AESDecryptWithIV(Key128, out), "abc");
    // Finished: later calls give nothing.
    const TBytes finished = out;
    stream.Append(out, TBytes(40, 'x'));
    stream.Finish(out);
    EXPECT_EQ(out, finished);

    SeedRandomSource(21);
    TAESEncryptStream bad(TBytes(20, 'k'));
    EXPECT_FALSE(bad.Valid());
    TBytes nothing;
    bad.Append(nothing, TBytes(40, 'x'));
    bad.Finish(nothing);
    EXPECT_EQ(nothing, "");
    EXPECT_EQ(RandomBytes(32), draws);
}

TEST(AESWithIV, DecryptFailuresGiveEmptyResult) {
    const TBytes iv = Hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    // IV followed by the CBC encryption of `plain` (no padding added).
    const auto seal = [&](const TBytes& plain) { return iv + AESEncryptCBC(Key128, iv, plain); };

    // Too short: no ciphertext after the IV.
    EXPECT_EQ(AESDecryptWithIV(Key128, ""), "");
    EXPECT_EQ(AESDecryptWithIV(Key128, "x"), "");
    EXPECT_EQ(AESDecryptWithIV(Key128, iv), "");
    // Ciphertext not a whole number of blocks.
    const TBytes good = AESEncryptWithIV(Key128, "hello");
    EXPECT_EQ(AESDecryptWithIV(Key128, good + "x"), "");
    EXPECT_EQ(AESDecryptWithIV(Key128, good.substr(0, 31)), "");
    // Wrong key length.
    EXPECT_EQ(AESDecryptWithIV(TBytes(20, 'k'), good), "");
    EXPECT_EQ(AESEncryptWithIV(TBytes(20, 'k'), "hello"), "");

    // Bad padding: last byte 0, last byte above 16, bytes that differ from the count.
    TBytes block = Counting(16);
    block[15] = 0;
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(block)), "");
    block[15] = 17;
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(block)), "");
    block[15] = '\xff';
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(block)), "");
    block[13] = 3, block[14] = 2, block[15] = 3;
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(block)), "");
    TBytes full(16, 16);
    full[0] = 15;
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(Counting(16) + full)), "");

    // Good padding of 1 and of 16 for comparison.
    block[14] = 1, block[15] = 1;
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(block)), block.substr(0, 15));
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(Counting(16) + TBytes(16, 16))), Counting(16));
    EXPECT_EQ(AESDecryptWithIV(Key128, seal(TBytes(16, 16))), "");
}

// ---------------------------------------------------------------------------------------------
// Random source

TEST(RandomSource, SeededStreamIsChaCha20) {
    // Seed 0 is the all-zero key: RFC 8439 appendix A.1, test vector 1.
    SeedRandomSource(0);
    EXPECT_EQ(ToHex(RandomBytes(64)),
              "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
              "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

TEST(RandomSource, SeedMakesDrawsAndIVsRepeatable) {
    SeedRandomSource(42);
    const TBytes whole = RandomBytes(200);
    SeedRandomSource(42);
    TBytes pieces;
    for (const std::size_t n : {1u, 0u, 63u, 70u, 66u}) pieces += RandomBytes(n);
    EXPECT_EQ(pieces, whole);

    SeedRandomSource(7);
    const TBytes a = AESEncryptWithIV(Key256, "data");
    SeedRandomSource(7);
    EXPECT_EQ(AESEncryptWithIV(Key256, "data"), a);
    SeedRandomSource(8);
    EXPECT_NE(AESEncryptWithIV(Key256, "data"), a);
}

// Concurrent draws are serialised: the threads together receive exactly the chunks of the
// sequential stream, none duplicated or torn.
TEST(RandomSource, ConcurrentDrawsPartitionTheStream) {
    constexpr int Threads = 4, Draws = 2000;
    SeedRandomSource(99);
    std::vector<std::vector<TBytes>> drawn(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&drawn, t] {
            for (int i = 0; i < Draws; ++i) drawn[t].push_back(RandomBytes(16));
        });
    for (auto& worker : workers) worker.join();

    SeedRandomSource(99);
    std::multiset<TBytes> expected, actual;
    for (int i = 0; i < Threads * Draws; ++i) expected.insert(RandomBytes(16));
    for (const auto& chunks : drawn) actual.insert(chunks.begin(), chunks.end());
    EXPECT_EQ(actual, expected);
}

} // namespace
