// The PDF text of an object with the strings encrypted for the object being written: the same
// bytes TPDFObject::WriteTo gives for the object once its strings are encrypted, made without
// changing the object.
#pragma once

#include "pdf/objects/VellixBytes.h"
#include "pdf/objects/VellixStructure.h"

#include <optional>
#include <unordered_map>

namespace vellix {

class TPDFObjectEncryptor;

class TEncryptedText {
public:
    explicit TEncryptedText(TPDFObjectEncryptor& encryptor) : FEncryptor(encryptor) {}

    // Starts another object: strings are encrypted afresh with its key.
    void BeginObject() { FEncrypted.clear(); }
    // Appends object's text. A stream nested in a container is written with its data.
    void Append(TBytes& out, const TPDFObject& object);
    // Appends a dictionary's text; with length, its "Length" is that number (in the place of
    // the entry, or appended when it has none).
    void AppendDictionary(TBytes& out, const TPDFDictionary& dictionary,
                          std::optional<std::size_t> length = std::nullopt);

private:
    void AppendString(TBytes& out, const TPDFString& text);

    TPDFObjectEncryptor& FEncryptor;
    // Each string is encrypted once per object, even when containers hold it twice (an
    // identifier array holds one string twice): its two places get the same bytes.
    std::unordered_map<const TPDFString*, TBytes> FEncrypted;
};

} // namespace vellix
