// Encryption and decryption of one indirect object's strings and streams with the object's key
// (ISO 32000-1 7.6.2): in place when an object is read, on the way out when a save writes it.
// AES-CBC with a random IV in front of the data for AES-128 and AES-256, RC4 for the RC4
// configurations. Names, numbers, dictionary keys and references are never encrypted, and
// references are not followed: every indirect object has its own key.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixObjectEncryptor.h"

#include <cstdint>
#include <memory>

namespace vellix {

// Encrypts every string and every stream's stored data inside object with key and the cipher of
// parameters (dictionary values in entry order, array items in order, a stream's data and then
// its dictionary). A stream's "Length" becomes the direct length of the new data.
void EncryptValue(TPDFObject* object, TBytesView key, const TPDFEncryption& parameters);

// The inverse of EncryptValue. An AES string or stream that does not decrypt becomes empty.
void DecryptValue(TPDFObject* object, TBytesView key, const TPDFEncryption& parameters);

// Whether a stream's data is stored in clear in an encrypted document, and so is left as it is
// both ways: cross-reference streams (ISO 32000-1 7.5.8.1), streams whose crypt filter is
// Identity (7.4.10), and metadata streams ("Type" "Metadata") of a document whose encryption
// dictionary (parameters) says "EncryptMetadata" false. A cross-reference stream's dictionary is
// left in clear as well: it is the trailer of its section.
bool StreamDataInClear(const TPDFStream& stream, const TPDFEncryption& parameters);

// Encrypts the objects of a document as they are written: each object's strings and stream
// data with that object's key (from the file key and parameters), leaving the document's objects
// as they are. The encryption dictionary, and any object while no file key is known, is written
// in clear.
class TPDFStandardEncryptor final : public TPDFObjectEncryptor {
public:
    TPDFStandardEncryptor(const TPDFEncryption& parameters, TBytesView fileKey);
    ~TPDFStandardEncryptor() override;
    TPDFStandardEncryptor(const TPDFStandardEncryptor&) = delete;
    TPDFStandardEncryptor& operator=(const TPDFStandardEncryptor&) = delete;

    bool BeginObject(std::int32_t number, std::int32_t generation) override;
    TBytes Encrypt(TBytesView bytes) override;
    std::unique_ptr<TPDFStreamCipher> StreamCipher(std::size_t length) override;
    TPDFStreamCrypt StreamTreatment(const TPDFStream& stream) override;

private:
    // What the keys and the streams in clear depend on.
    TPDFEncryption FParameters;
    TBytes FFileKey;
    bool FAES;
    TBytes FKey;
};

} // namespace vellix
