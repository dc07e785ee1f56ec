// The security handler a document owns: the record read from its encryption dictionary, the
// working state (passwords, keys, authentication), and what the document asks of them: the
// decryption of an object read from the file and the encryptor of the objects a save writes.
#pragma once

#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixObjectEncryptor.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"

#include <cstdint>
#include <memory>

namespace vellix {

class TPDFSecurityHandler {
public:
    TPDFSecurityHandler() = default;
    TPDFSecurityHandler(const TPDFSecurityHandler&) = delete;
    TPDFSecurityHandler& operator=(const TPDFSecurityHandler&) = delete;

    // The encryption parameters as read from the encryption dictionary.
    TPDFEncryption& Parameters() { return FParameters; }
    const TPDFEncryption& Parameters() const { return FParameters; }
    // What the password checks and EncryptDocument set.
    TPDFSecurityState& State() { return FState; }
    const TPDFSecurityState& State() const { return FState; }

    // Whether a password was accepted (or the document was prepared for encryption).
    bool Authenticated() const { return FState.UserAuthenticated || FState.OwnerAuthenticated; }
    // Forgets the parameters, so that the next use reads the trailer's "Encrypt" entry again.
    void ForgetParameters() { FParameters = TPDFEncryption{}; }
    // Forgets the parameters and wipes the working state.
    void Reset();

    // Decrypts value, the object number generation of document, in place with that object's
    // key; nothing happens while no key is known or for the encryption dictionary.
    void DecryptObject(TPDFDocument& document, TPDFObject* value, std::int32_t number,
                       std::int32_t generation);
    // The encryptor of a save of document.
    std::unique_ptr<TPDFObjectEncryptor> MakeEncryptor(TPDFDocument& document);

private:
    TPDFEncryption FParameters;
    TPDFSecurityState FState;
};

} // namespace vellix
