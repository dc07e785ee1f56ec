// A digest of one indirect object in clear, taken by the writer as it writes the object and
// again by the check that reads the written file back: equal digests say the copy holds what
// was written. It covers what readers see of an object (kinds, numbers as written, the bytes of
// names and strings, references, the order of entries, a stream's data as stored) and leaves
// out what writing may change: the form of a string (literal or hexadecimal) and a stream's
// "Length", which counts the data as encrypted.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"

#include <cstdint>
#include <memory>

namespace vellix {

// Gives the clear bytes of a string as stored in a file; the check's strings are encrypted.
class TPDFDigestStrings {
public:
    virtual ~TPDFDigestStrings() = default;
    // The clear value of text; may use scratch to hold it.
    virtual TBytesView Clear(const TPDFString& text, TBytes& scratch) = 0;
};

class TPDFObjectDigest {
public:
    TPDFObjectDigest();
    ~TPDFObjectDigest();
    TPDFObjectDigest(const TPDFObjectDigest&) = delete;
    TPDFObjectDigest& operator=(const TPDFObjectDigest&) = delete;

    // Starts over for another object.
    void Reset();
    // Adds a value; a stream adds its dictionary (without "Length") and a mark, not its data,
    // which follows through AddData. strings: null when the strings are in clear.
    void AddValue(const TPDFObject& value, TPDFDigestStrings* strings = nullptr);
    // Adds the next piece of a stream's data as stored (in clear); pieces of any sizes give
    // the digest of the data joined.
    void AddData(TBytesView piece);
    std::uint64_t Value() const;

private:
    void AddKind(TPDFObjectKind kind);
    void AddCount(std::uint64_t count);
    void AddBytes(TBytesView bytes); // with their length, so that neighbours cannot merge
    void AddDictionary(const TPDFDictionary& dictionary, bool skipLength,
                       TPDFDigestStrings* strings);

    struct TState;
    std::unique_ptr<TState> FState;
    TBytes FScratch;
};

} // namespace vellix
