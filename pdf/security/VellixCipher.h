// Ciphers of the standard security handler: RC4, and AES (FIPS 197) in CBC mode (NIST SP 800-38A)
// with the PDF layout for encrypted strings and streams (random IV in front, RFC 5652 padding).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>

namespace vellix {

// ---------------------------------------------------------------------------------------------
// RC4

// XORs the RC4 keystream of `key` onto `data`; the same call decrypts. The result has the length
// of `data`. An empty key has no keystream: the result is then empty.
TBytes RC4Crypt(TBytesView key, TBytesView data);

// RC4 over data given in pieces: the pieces' results joined are RC4Crypt's result for the
// pieces joined. An empty key has no keystream: every piece then gives nothing.
class TRC4Stream {
public:
    explicit TRC4Stream(TBytesView key);
    ~TRC4Stream();
    TRC4Stream(const TRC4Stream&) = delete;
    TRC4Stream& operator=(const TRC4Stream&) = delete;

    // Appends the next piece, with the keystream XORed onto it, to out (piece must not lie
    // inside out).
    void Append(TBytes& out, TBytesView piece);
    // Append on two streams at once, for pieces of one length: the keystream of one RC4 is a
    // chain of dependent steps, and the steps of a second fill the processor's waits on it,
    // so that the two take little longer than one.
    static void AppendTwo(TRC4Stream& first, TBytes& firstOut, TBytesView firstPiece,
                          TRC4Stream& second, TBytes& secondOut, TBytesView secondPiece);

private:
    // Words rather than bytes: the cipher runs faster on them (no partial-register work), and
    // every value stays below 256.
    std::uint32_t FState[256];
    std::uint32_t FI = 0, FJ = 0;
    bool FKeyed = false;
};

// ---------------------------------------------------------------------------------------------
// AES block cipher

inline constexpr std::size_t AESBlockSize = 16;

// The expanded key schedule for one direction. An encryption context and a decryption context
// are prepared separately from the same key. RoundMarker holds 16 times the number of rounds
// (160, 192 or 224 for 128-, 192- and 256-bit keys); any other value means "unprepared".
struct TAESContext {
    std::uint32_t RoundKeys[60] = {};
    std::uint8_t RoundMarker = 0;
};

// Prepare `context` from `key`, whose length is given either in bytes (16, 24, 32) or in bits
// (128, 192, 256); `key` must point at that many bytes. Any other length leaves the context
// unprepared and returns false.
bool AESPrepareEncrypt(TAESContext& context, const void* key, std::size_t length);
bool AESPrepareDecrypt(TAESContext& context, const void* key, std::size_t length);

// Encrypt or decrypt one 16-byte block; `in` and `out` may be the same buffer. On an unprepared
// context nothing is written and the result is false.
bool AESEncryptBlock(const TAESContext& context, const std::uint8_t in[AESBlockSize],
                     std::uint8_t out[AESBlockSize]);
bool AESDecryptBlock(const TAESContext& context, const std::uint8_t in[AESBlockSize],
                     std::uint8_t out[AESBlockSize]);

// Zeroes the key schedule and marks the context unprepared.
void AESWipe(TAESContext& context);

// ---------------------------------------------------------------------------------------------
// AES-CBC

// AES in CBC mode without padding. The key length (16, 24 or 32 bytes) selects AES-128, -192 or
// -256; `iv` must be 16 bytes and `data` a whole number of 16-byte blocks. The result has the
// length of `data`; it is empty when any of these conditions fails, and for empty data.
TBytes AESEncryptCBC(TBytesView key, TBytesView iv, TBytesView data);
TBytes AESDecryptCBC(TBytesView key, TBytesView iv, TBytesView data);

// The form of AES-encrypted strings and streams: 16 fresh bytes from the random source as IV,
// then the CBC encryption of `data` padded as in RFC 5652, section 6.3 (b = 16 - len % 16 bytes
// of value b, so 1 to 16 bytes). The result is 16 + len + b bytes; it is empty for a key that is
// not 16, 24 or 32 bytes long.
TBytes AESEncryptWithIV(TBytesView key, TBytesView data);

// AESEncryptWithIV over data given in pieces of any sizes, so that large data is never held
// encrypted whole: what Append and Finish give, joined, is AESEncryptWithIV's result for the
// pieces joined. The IV is drawn from the random source when the object is made, as
// AESEncryptWithIV draws it on its call. A key that is not 16, 24 or 32 bytes long draws nothing
// and gives nothing.
class TAESEncryptStream {
public:
    explicit TAESEncryptStream(TBytesView key);
    ~TAESEncryptStream();
    TAESEncryptStream(const TAESEncryptStream&) = delete;
    TAESEncryptStream& operator=(const TAESEncryptStream&) = delete;

    // The length of the result for length bytes of data: 16 + length + (16 - length % 16).
    static std::size_t EncryptedSize(std::size_t length) {
        return 2 * AESBlockSize + length - length % AESBlockSize;
    }
    bool Valid() const { return !FKey.empty(); }

    // Appends to out the IV (on the first call) and the encryption of every block the data
    // completes; up to 15 bytes are kept for the next piece.
    void Append(TBytes& out, TBytesView piece);
    // Appends the last block: the bytes kept and the padding. The key is wiped: later calls
    // give nothing.
    void Finish(TBytes& out);

private:
    void AppendIV(TBytes& out);
    // Encrypts out from start on (whole blocks) and chains on from its last block.
    void EncryptFrom(TBytes& out, std::size_t start);

    TBytes FKey;
    std::uint8_t FChain[AESBlockSize] = {}; // the IV, then the last encrypted block
    std::uint8_t FKept[AESBlockSize] = {};
    std::size_t FKeptCount = 0;
    bool FIVWritten = false;
};

// The inverse of AESEncryptWithIV: the first 16 bytes are the IV, the rest the ciphertext. The
// result is empty when `data` is 16 bytes or shorter, when the ciphertext is not a whole number
// of blocks, when the key length is wrong, or when the decrypted padding is not 1 to 16 bytes
// all holding their count.
TBytes AESDecryptWithIV(TBytesView key, TBytesView data);

// AESDecryptWithIV over data given in pieces of any sizes, so that large data is never held
// decrypted whole: what Append and Finish give, joined, is AESDecryptWithIV's result for the
// pieces joined, when that is not empty.
class TAESDecryptStream {
public:
    explicit TAESDecryptStream(TBytesView key);
    ~TAESDecryptStream();
    TAESDecryptStream(const TAESDecryptStream&) = delete;
    TAESDecryptStream& operator=(const TAESDecryptStream&) = delete;

    // Appends to out the decryption of every block the data completes but the last one seen,
    // which may be the one with the padding.
    void Append(TBytes& out, TBytesView piece);
    // Appends the last block without its padding; false when the data was not an IV and a
    // whole number of blocks, or the padding is not 1 to 16 bytes holding their count.
    bool Finish(TBytes& out);

private:
    TBytes FKey;
    std::uint8_t FChain[AESBlockSize] = {}; // the IV, then the last block decrypted
    bool FHaveIV = false;
    TBytes FPending; // bytes given but not decrypted yet
};

// The code that runs AES-CBC (the functions above): the processor's AES instructions when it
// has them, which is the default, or the portable table code. Both give the same bytes.
enum class TAESCode : std::uint8_t { Portable = 0, Hardware = 1 };

// Selects the code for all later calls, in every thread. Asking for Hardware on a processor
// without the instructions changes nothing and returns false.
bool SelectAESCode(TAESCode code);
TAESCode SelectedAESCode();

} // namespace vellix
