// MD5 and SHA-2 against the published vectors of RFC 1321 and FIPS 180-4 (NIST examples), plus
// the incremental interfaces and the not-started error of the hash objects.
#include "pdf/security/VellixDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vellix;

namespace {

// 56 bytes, so the 0x80 pad byte and the 8-byte length field of SHA-256 (56 + 1 + 8 = 65) no
// longer fit in one 64-byte block, and the digest needs a second block.
const std::string Msg448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, the SHA-384/512 counterpart of Msg448: 112 + 1 + 16 = 129 exceeds the 128-byte block,
// so the length field spills into a second block.
const std::string Msg896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklm"
                           "nopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
// The million-'a' vector, which runs through thousands of compression rounds and gives a length
// field above 2^16 bits.
const std::string MillionA(1000000, 'a');

// Some bytes of every value, long enough to span several SHA-512 blocks.
std::string SampleMessage() {
    // Because 7 is odd, i*7+3 modulo 256 visits every byte value once in any 256 consecutive i;
    // for example, i=36 gives 255 and i=37 wraps to 6.
    std::string message;
    // 300 bytes go past two 128-byte SHA-512 blocks and four 64-byte MD5 blocks, so every split
    // point used below lands inside the message.
    for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>((i * 7 + 3) & 0xff));
    return message;
}

// Each row is checked both for the 16-byte length and for the hex text, and the message is printed
// on failure.
TEST(MD5, RFC1321TestSuite) {
    const struct {
        std::string message;
        const char* hex;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) {
        const TBytes digest = MD5OfBytes(v.message);
        EXPECT_EQ(digest.size(), 16u);
        EXPECT_EQ(DigestToHex(digest), v.hex) << '"' << v.message << '"';
    }
}

TEST(MD5, DigestToHexWritesTwoLowerCaseDigitsPerByte) {
    // The explicit length 5 keeps the leading NUL byte, which the C-string constructor would cut
    // off; the empty input shows that no separator or prefix is added.
    EXPECT_EQ(DigestToHex(std::string("\x00\x0f\xa0\xff\x5c", 5)), "000fa0ff5c");
    EXPECT_EQ(DigestToHex(""), "");
}

TEST(MD5, PiecewiseUpdateMatchesOneShotAndWipesContext) {
    const std::string message = SampleMessage();
    const TBytes expected = MD5OfBytes(message);
    // The splits surround MD5's 64-byte block: 55 and 56 straddle the offset where the length
    // field begins, 63/64/65 the block edge, and 130 falls after two full blocks.
    for (const std::size_t first : {1u, 55u, 56u, 63u, 64u, 65u, 130u}) {
        TMD5Context context;
        MD5Init(context);
        MD5Update(context, message.data(), first);
        // A zero-length update at the split point must leave the running state and byte count
        // unchanged.
        MD5Update(context, message.data() + first, 0);
        MD5Update(context, message.data() + first, message.size() - first);
        std::uint8_t digest[MD5DigestSize];
        MD5Final(context, digest);
        EXPECT_EQ(TBytes(reinterpret_cast<char*>(digest), sizeof digest), expected) << first;

        // After MD5Final the whole context must compare byte-for-byte equal to a value-initialised
        // one, so no message state or buffered bytes remain in it.
        const TMD5Context zero{};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0) << "context not wiped";
    }
}

// The row points at its message instead of holding a copy, so the million-byte string is shared by
// reference.
struct ShaVector {
    const std::string* message;
    const char* sha256;
    const char* sha384;
    const char* sha512;
};

TEST(SHA2, FIPS180Examples) {
    const std::string empty, abc = "abc";
    const ShaVector vectors[] = {
        {&abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {&empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
         "4898b95b",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
         "877eec2f63b931bd47417a81a538327af927da3e"},
        {&Msg448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1f"
         "e3c8452b",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea"
         "57789ca031ad85c7a71dd70354ec631238ca3445"},
        {&Msg896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99de"
         "c4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {&MillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd8"
         "7f3d8985",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432c"
         "e577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const auto& v : vectors) {
        const std::string& m = *v.message;
        // The messages are not printed, so failures are labelled by message size; the same row
        // checks all three SHA-2 widths.
        SCOPED_TRACE("message of " + std::to_string(m.size()) + " bytes");
        EXPECT_EQ(DigestToHex(SHA256OfBytes(m)), v.sha256);
        EXPECT_EQ(DigestToHex(SHA384OfBytes(m)), v.sha384);
        EXPECT_EQ(DigestToHex(SHA512OfBytes(m)), v.sha512);
    }
}

// Each call builds fresh, unstarted objects that are used through the common TDCP_hash interface,
// so every test gets its own state.
std::vector<std::unique_ptr<TDCP_hash>> AllHashes() {
    std::vector<std::unique_ptr<TDCP_hash>> hashes;
    hashes.push_back(std::make_unique<TDCP_sha256>());
    hashes.push_back(std::make_unique<TDCP_sha384>());
    hashes.push_back(std::make_unique<TDCP_sha512>());
    return hashes;
}

// The digest width picks the reference: 32 bytes gives SHA-256, 48 gives SHA-384, and any other
// width falls through to SHA-512.
TBytes OneShot(const TDCP_hash& hash, TBytesView message) {
    switch (hash.HashSize()) {
    case 32:
        return SHA256OfBytes(message);
    case 48:
        return SHA384OfBytes(message);
    default:
        return SHA512OfBytes(message);
    }
}

// Splits around the block and length-field boundaries of both block sizes.
TEST(SHA2, FeedInPiecesMatchesOneShot) {
    const std::string message = SampleMessage();
    for (auto& hash : AllHashes()) {
        const TBytes expected = OneShot(*hash, message);
        for (const std::size_t first :
             {1u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 127u, 128u, 129u}) {
            TBytes digest(hash->HashSize(), '\0');
            hash->Start();
            hash->Feed(message.data(), first);
            // An empty feed in the middle of the message must not change the result.
            hash->Feed(message.data(), 0);
            // The rest goes in 17-byte pieces, so piece edges land at a different offset in each
            // block; with first = 1, pieces start at 1, 18, ..., 290, and the last one is cut to
            // 300 - 290 = 10 bytes.
            for (std::size_t at = first; at < message.size(); at += 17)
                hash->Feed(message.data() + at, std::min<std::size_t>(17, message.size() - at));
            hash->Finish(digest.data());
            EXPECT_EQ(digest, expected) << hash->HashSize() << " bytes, first piece " << first;
        }
    }
}

TEST(SHA2, FeedOrFinishWhenNotStartedRaises) {
    for (auto& hash : AllHashes()) {
        TBytes digest(hash->HashSize(), '\0');
        // Never started.
        EXPECT_THROW(hash->Feed("x", 1), EDCP_hash);
        // Finish with no Start must raise as well, not write the digest of an empty message.
        EXPECT_THROW(hash->Finish(digest.data()), EDCP_hash);
        // Finished, then used again without Start.
        hash->Start();
        hash->Feed("abc", 3);
        hash->Finish(digest.data());
        // A normal Start/Feed/Finish cycle still works on an object that has just raised.
        EXPECT_EQ(digest, OneShot(*hash, "abc"));
        try {
            hash->Feed("x", 1);
            ADD_FAILURE() << "Feed after Finish did not raise";
        } catch (const EDCP_hash& error) {
            // The exact message text is checked, not only the exception type.
            EXPECT_STREQ(error.what(), "Hash not initialized");
        }
        // Wiped in the middle of a message.
        hash->Start();
        hash->Feed("abc", 3);
        // Wipe in the middle of a message puts the object back into the not-started state, so the
        // following Finish raises.
        hash->Wipe();
        EXPECT_THROW(hash->Finish(digest.data()), EDCP_hash);
        // Start after an abandoned message begins afresh.
        hash->Start();
        hash->Feed("zzz", 3);
        // A second Start discards the "zzz" already fed, so the result equals the digest of "abc"
        // alone.
        hash->Start();
        hash->Feed("abc", 3);
        hash->Finish(digest.data());
        EXPECT_EQ(digest, OneShot(*hash, "abc"));
    }
}

} // namespace
