// The standard security handler (/Filter /Standard): passwords, RC4 and AES keys of revisions 2
// to 6. It reads a file's encryption dictionary, or prepares a document in clear for encryption
// and makes the dictionary that the saved file carries.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixSecurityHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vellix {

class TPDFStandardSecurityHandler final : public TPDFSecurityHandler {
public:
    // fileIdentifier: the first string of the trailer's ID, empty without one (a file without an
    // identifier was encrypted with an empty one); the keys of revisions 2 to 4 depend on it.
    explicit TPDFStandardSecurityHandler(TBytes fileIdentifier);

    // Reads an encryption dictionary of this handler into the parameters (and the level and
    // permission word of the working state); dictionaryNumber as for MakeSecurityHandler.
    void ReadDictionary(const TPDFDictionary& dictionary, std::int32_t dictionaryNumber);

    // Sets the working state up for encrypting a document in clear: these password bytes (an
    // empty owner password is the user password, at every revision: owner entries made from
    // the empty password would open the file without any), a level of PDFLevels and the
    // permission groups; computes the file key and password entries.
    void PrepareKeys(TBytes ownerPassword, TBytes userPassword, TPDFStrength strength,
                     std::uint8_t firstGroup, std::uint8_t secondGroup);
    // The encryption dictionary of the prepared state, made in structure; the document adds it
    // as an indirect object and reads it back with ReadDictionary.
    TPDFDictionary* MakeDictionary(TPDFStructure& structure) const;

    // The password checks (Algorithms 6 and 7; 2.A for AES-256) on password bytes. On success the
    // file key of the working state is the document's key.
    bool CheckUserPassword(TBytesView password);
    bool CheckOwnerPassword(TBytesView password);

    TPDFSecurityState& State() { return FState; }
    const TPDFSecurityState& State() const { return FState; }

    const TPDFEncryption& Parameters() const override { return FParameters; }
    bool Authenticate(const std::u16string& password) override;
    bool UserAuthenticated() const override { return FState.UserAuthenticated; }
    bool OwnerAuthenticated() const override { return FState.OwnerAuthenticated; }
    TBytes ObjectKey(std::int32_t number, std::int32_t generation) const override;
    void DecryptObject(TPDFObject* value, std::int32_t number, std::int32_t generation) override;
    std::unique_ptr<TPDFObjectEncryptor> MakeEncryptor() const override;
    // Defined in VellixStandardCopyCheck.cpp.
    std::string CheckCopy(TPDFSecurityHandler& copy) override;

private:
    TPDFEncryption FParameters;
    TPDFSecurityState FState;
    TBytes FFileIdentifier;
};

} // namespace vellix
