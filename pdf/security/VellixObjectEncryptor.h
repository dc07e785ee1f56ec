// What a save asks of the security handler: each object's strings and stream data encrypted
// with that object's key while the writer serialises it, so that a save never changes the
// document's own objects.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vellix {

// How a stream of an encrypted object is written.
enum class TPDFStreamCrypt : std::uint8_t {
    Encrypted,   // the data and the strings of the dictionary are encrypted
    DataInClear, // the data is stored as it is; the strings of the dictionary are encrypted
    AllInClear,  // a cross-reference stream: written as it is, dictionary included
};

// One stream's data encrypted piece by piece, so that a large stream is never held encrypted
// whole: what Append and Finish give, joined, is what Encrypt gives for the pieces joined.
class TPDFStreamCipher {
public:
    virtual ~TPDFStreamCipher() = default;
    // The length of the encrypted data, known before the first piece (the stream dictionary's
    // "Length" is written first).
    virtual std::size_t EncryptedSize() const = 0;
    // Appends to out what the next piece gives (possibly less than it: a block cipher keeps
    // what does not fill a block for the next piece).
    virtual void Append(TBytes& out, TBytesView piece) = 0;
    // Appends the rest, once the last piece is given.
    virtual void Finish(TBytes& out) = 0;
    // Whether Append gains from running along another cipher's (AppendTwo): a writer then
    // encrypts two streams' data at once.
    virtual bool PairsWell() const { return false; }
    // Append on this cipher and on other at once, for pieces of one length; by default one
    // after the other.
    virtual void AppendTwo(TBytes& out, TBytesView piece, TPDFStreamCipher& other, TBytes& otherOut,
                           TBytesView otherPiece) {
        Append(out, piece);
        other.Append(otherOut, otherPiece);
    }
};

class TPDFObjectEncryptor {
public:
    virtual ~TPDFObjectEncryptor() = default;
    // Makes object number generation the current one; false when it is written in clear (the
    // encryption dictionary, or no key known).
    virtual bool BeginObject(std::int32_t number, std::int32_t generation) = 0;
    // The current object's encryption of bytes (a string's value or a stream's data).
    virtual TBytes Encrypt(TBytesView bytes) = 0;
    // The current object's encryption of stream data of length bytes, given in pieces. It
    // takes from the random source (an IV) when it is made, as Encrypt does when called.
    virtual std::unique_ptr<TPDFStreamCipher> StreamCipher(std::size_t length) = 0;
    virtual TPDFStreamCrypt StreamTreatment(const TPDFStream& stream) = 0;
};

} // namespace vellix
