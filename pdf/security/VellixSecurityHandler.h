// The security handler of an encrypted document: what it read from the encryption dictionary,
// whether a password opens the document, and the keys of its objects, with which objects read
// from the file are decrypted and those a save writes are encrypted. MakeSecurityHandler chooses
// the handler by the dictionary's /Filter.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixObjectEncryptor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vellix {

class TPDFSecurityHandler {
public:
    TPDFSecurityHandler() = default;
    virtual ~TPDFSecurityHandler() = default;
    TPDFSecurityHandler(const TPDFSecurityHandler&) = delete;
    TPDFSecurityHandler& operator=(const TPDFSecurityHandler&) = delete;

    // The encryption parameters read from the dictionary. V is 0 when the dictionary asks for a
    // configuration the handler cannot open: the document then opens with no password.
    virtual const TPDFEncryption& Parameters() const = 0;
    bool Supported() const { return Parameters().V != 0; }

    // Tries the password as typed (empty: none given) as the user password, then as the owner
    // password; true when one of them opens the document.
    virtual bool Authenticate(const std::u16string& password) = 0;
    virtual bool UserAuthenticated() const = 0;
    virtual bool OwnerAuthenticated() const = 0;

    // The key of one indirect object; empty for the encryption dictionary (never encrypted) and
    // while no file key is known.
    virtual TBytes ObjectKey(std::int32_t number, std::int32_t generation) const = 0;
    // Decrypts value, the object number generation, in place with its key; nothing happens
    // unless a password opened the document (or it was prepared for encryption).
    virtual void DecryptObject(TPDFObject* value, std::int32_t number, std::int32_t generation) = 0;
    // The encryptor of a save: each object's strings and streams encrypted with its key.
    virtual std::unique_ptr<TPDFObjectEncryptor> MakeEncryptor() const = 0;

    // The encryption of a saved copy, whose handler (loaded without a password) is copy: empty
    // when it opens as this handler's document asks, with copy then holding the key its objects
    // decrypt with; else the reason ("the user password does not open it").
    virtual std::string CheckCopy(TPDFSecurityHandler& copy) = 0;
};

// The handler chosen for an encryption dictionary; with none, why the document cannot be opened
// (empty when the dictionary names no handler at all).
struct TPDFSecurityHandlerChoice {
    std::unique_ptr<TPDFSecurityHandler> Handler;
    std::string Refusal;
};

// The handler of dictionary by its /Filter: "Standard" gives the standard security handler,
// any other name none and the refusal "encrypted with the <Name> handler, which sealdoc does not
// support" (Name as the file spells it). dictionaryNumber is the dictionary's object number when
// the trailer refers to it (else 0); fileIdentifier the first string of the trailer's ID.
TPDFSecurityHandlerChoice MakeSecurityHandler(const TPDFDictionary& dictionary,
                                              std::int32_t dictionaryNumber,
                                              TBytesView fileIdentifier);

} // namespace vellix
