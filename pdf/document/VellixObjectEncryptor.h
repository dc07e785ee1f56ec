// What a save asks of the security handler: each object's strings and stream data encrypted
// with that object's key while the writer serialises it, so that a save never changes the
// document's own objects.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"

#include <cstdint>

namespace vellix {

// How a stream of an encrypted object is written.
enum class TPDFStreamCrypt : std::uint8_t {
    Encrypted,   // the data and the strings of the dictionary are encrypted
    DataInClear, // the data is stored as it is; the strings of the dictionary are encrypted
    AllInClear,  // a cross-reference stream: written as it is, dictionary included
};

class TPDFObjectEncryptor {
public:
    virtual ~TPDFObjectEncryptor() = default;
    // Makes object number generation the current one; false when it is written in clear (the
    // encryption dictionary, or no key known).
    virtual bool BeginObject(std::int32_t number, std::int32_t generation) = 0;
    // The current object's encryption of bytes (a string's value or a stream's data).
    virtual TBytes Encrypt(TBytesView bytes) = 0;
    virtual TPDFStreamCrypt StreamTreatment(const TPDFStream& stream) = 0;
};

} // namespace vellix
