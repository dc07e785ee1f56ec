// Objects written as TPDFObject::WriteTo writes them, with the current object's strings and
// stream data encrypted on the way out. Containers are written in the order the security handler
// encrypts them (array items and dictionary values in order, depth first; a stream's data before
// its dictionary), so that AES takes its initialisation vectors in one fixed order.
#include "pdf/document/VellixEncryptedText.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/security/VellixObjectEncryptor.h"

namespace vellix {

void TEncryptedText::AppendString(TBytes& out, const TPDFString& text) {
    auto [it, added] = FEncrypted.try_emplace(&text);
    if (added) it->second = FEncryptor.Encrypt(text.Value());
    // A string of the value's own structure that is never registered there: it only writes
    // the encrypted bytes in the original's form.
    TPDFString(text.Owner(), it->second, text.Form()).WriteTo(out);
}

void TEncryptedText::AppendDictionary(TBytes& out, const TPDFDictionary& dictionary,
                                      std::optional<std::size_t> length) {
    const std::ptrdiff_t lengthAt = length ? dictionary.IndexOf("Length") : -1;
    out += "<<\n";
    const auto& entries = dictionary.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TPDFDictionary::TEntry& entry = entries[i];
        if (!entry.Key || !entry.Value) {
            out += "% bug \n";
            continue;
        }
        entry.Key->WriteTo(out);
        out += ' ';
        if (static_cast<std::ptrdiff_t>(i) == lengthAt) {
            AppendIntegerText(out, static_cast<std::int64_t>(*length));
        } else {
            Append(out, *entry.Value);
        }
        if (out.back() != '\n') out += '\n';
    }
    if (length && lengthAt < 0) {
        out += "/Length ";
        AppendIntegerText(out, static_cast<std::int64_t>(*length));
        out += '\n';
    }
    out += ">>\n";
}

void TEncryptedText::Append(TBytes& out, const TPDFObject& object) {
    switch (object.Kind()) {
    case TPDFObjectKind::String:
        AppendString(out, *object.As<TPDFString>());
        return;
    case TPDFObjectKind::Array: {
        // Lines are broken where TPDFArray::WriteTo breaks them.
        const std::size_t start = out.size();
        out += "[ ";
        std::size_t mark = 0;
        for (const TPDFObject* item : object.As<TPDFArray>()->Items()) {
            Append(out, *item);
            if (out.back() != '\n') out += ' ';
            if (out.size() - start - mark > 80) {
                out += '\n';
                mark = out.size() - start;
            }
        }
        out += ']';
        return;
    }
    case TPDFObjectKind::Dictionary:
        AppendDictionary(out, *object.As<TPDFDictionary>());
        return;
    case TPDFObjectKind::Stream: {
        const auto& stream = *object.As<TPDFStream>();
        const TPDFStreamCrypt treatment = FEncryptor.StreamTreatment(stream);
        if (treatment == TPDFStreamCrypt::AllInClear) {
            stream.WriteTo(out);
            return;
        }
        TBytes encrypted;
        TBytesView data = stream.Data();
        std::optional<std::size_t> length;
        if (treatment == TPDFStreamCrypt::Encrypted) {
            encrypted = FEncryptor.Encrypt(stream.Data());
            data = encrypted;
            length = encrypted.size();
        }
        AppendDictionary(out, *stream.Dictionary(), length);
        out += "stream\n";
        out += data;
        out += "\nendstream";
        return;
    }
    default:
        object.WriteTo(out);
        return;
    }
}

} // namespace vellix
