// What sealdoc-cli's info command shows of a document: version, pages, encryption and its
// parameters, Creator and Producer.
#pragma once

#include "core/EncryptionChoice.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sealdoc {

struct TDocumentFacts {
    bool Loaded = false;
    std::string Reason; // why it could not be loaded
    // Not loaded for want of a password: the encryption fields below are still known (a file
    // tells them without one); version, pages, Creator and Producer are not.
    bool NeedsPassword = false;
    std::string Version;
    std::int32_t Pages = 0;
    vellix::TVellixEncryptionState EncryptionState = vellix::TVellixEncryptionState::None;
    std::int32_t V = 0;
    std::int32_t Revision = 0;
    std::int32_t KeyLength = 0; // bits
    std::string Cipher;         // "RC4", "AES-128", "AES-256"
    std::int32_t P = 0;
    bool EncryptMetadata = true;
    // Which password opened an encrypted document (the user's or the owner's).
    vellix::TVellixOpenedBy OpenedBy = vellix::TVellixOpenedBy::NotEncrypted;
    TPermissions Permissions; // what the permission word grants; all of them when unencrypted
    std::string Creator;
    std::string Producer;
};

// Loads the document with the password (none: the empty password) and reads its facts.
TDocumentFacts ReadDocumentFacts(std::string_view path, const std::u16string* password);

} // namespace sealdoc
