// Message digests used by the standard security handler and the document writer: MD5 (RFC 1321)
// and SHA-256, SHA-384, SHA-512 (FIPS 180-4). Inputs and digests are byte strings.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellix {

// Zeroes `count` bytes at `bytes` in a way the compiler may not drop as a dead store; used to
// clear keys and hash state that are about to go out of scope.
void WipeBytes(void* bytes, std::size_t count);

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321)

inline constexpr std::size_t MD5DigestSize = 16;

// The MD5 context of RFC 1321: four chaining words, the message length in bits as two 32-bit
// words (low word first) and the partial 64-byte block.
struct TMD5Context {
    std::uint32_t State[4];
    std::uint32_t Count[2];
    std::uint8_t Buffer[64];
};

// MD5Init, MD5Update, MD5Final as described in RFC 1321. MD5Final writes the 16-byte digest to
// `digest` and then zeroes the whole context.
void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* bytes, std::size_t count);
void MD5Final(TMD5Context& context, std::uint8_t digest[MD5DigestSize]);

// The 16-byte MD5 digest of `bytes`.
TBytes MD5OfBytes(TBytesView bytes);

// Each byte of `digest` as two lower-case hexadecimal digits, first byte first (32 digits for an
// MD5 digest).
std::string DigestToHex(TBytesView digest);

// ---------------------------------------------------------------------------------------------
// SHA-2 hash objects (FIPS 180-4)

// Raised by Feed and Finish on an object that has not been started.
class EDCP_hash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A hash object is used as Start, any number of Feed calls, Finish. Finish leaves the object
// wiped and not started; it must be started again before the next message.
class TDCP_hash {
public:
    virtual ~TDCP_hash() = default;

    // Wipes the object, loads the initial hash value and marks the object started.
    virtual void Start() = 0;
    // Pads the message, writes HashSize() bytes of digest to `out`, then wipes the object.
    virtual void Finish(void* out) = 0;
    // Zeroes all state and marks the object not started.
    virtual void Wipe() = 0;
    // Absorbs `count` bytes.
    virtual void Feed(const void* bytes, std::size_t count) = 0;
    // The digest length in bytes.
    virtual std::size_t HashSize() const = 0;

protected:
    TDCP_hash() = default;
    TDCP_hash(const TDCP_hash&) = default;
    TDCP_hash& operator=(const TDCP_hash&) = default;
};

class TDCP_sha256 final : public TDCP_hash {
public:
    static constexpr std::size_t DigestSize = 32;

    TDCP_sha256() { Wipe(); }
    ~TDCP_sha256() override { Wipe(); }
    TDCP_sha256(const TDCP_sha256&) = default;
    TDCP_sha256& operator=(const TDCP_sha256&) = default;

    void Start() override;
    void Finish(void* out) override;
    void Wipe() override;
    void Feed(const void* bytes, std::size_t count) override;
    std::size_t HashSize() const override { return DigestSize; }

private:
    void Compress(const std::uint8_t* block);

    std::uint8_t HashBuffer[64];
    std::uint32_t CurrentHash[8];
    std::uint64_t BitCount; // message length in bits, modulo 2^64
    std::size_t Index;      // bytes waiting in HashBuffer
    bool Started;
};

// Shared state and compression of SHA-384 and SHA-512, which differ only in the initial hash
// value and the digest length.
class TDCP_sha512base : public TDCP_hash {
public:
    ~TDCP_sha512base() override { Wipe(); }

    void Wipe() override;
    void Feed(const void* bytes, std::size_t count) override;

protected:
    TDCP_sha512base() { Wipe(); }
    TDCP_sha512base(const TDCP_sha512base&) = default;
    TDCP_sha512base& operator=(const TDCP_sha512base&) = default;

    // Loads `initial` as the chaining value and marks the object started.
    void StartWith(const std::uint64_t (&initial)[8]);
    // Pads, compresses the last block(s), writes the first `size` digest bytes, then wipes.
    void FinishTo(void* out, std::size_t size);

private:
    void Compress(const std::uint8_t* block);

    std::uint8_t HashBuffer[128];
    std::uint64_t CurrentHash[8];
    std::uint64_t BitCountHi, BitCountLo; // message length in bits, 128-bit
    std::size_t Index;                    // bytes waiting in HashBuffer
    bool Started;
};

class TDCP_sha384 final : public TDCP_sha512base {
public:
    static constexpr std::size_t DigestSize = 48;

    void Start() override;
    void Finish(void* out) override;
    std::size_t HashSize() const override { return DigestSize; }
};

class TDCP_sha512 final : public TDCP_sha512base {
public:
    static constexpr std::size_t DigestSize = 64;

    void Start() override;
    void Finish(void* out) override;
    std::size_t HashSize() const override { return DigestSize; }
};

// One-shot digests: 32, 48 and 64 bytes.
TBytes SHA256OfBytes(TBytesView bytes);
TBytes SHA384OfBytes(TBytesView bytes);
TBytes SHA512OfBytes(TBytesView bytes);

} // namespace vellix
