/*
 * Encrypts or decrypts one object's strings and stream data in place, and supplies the per-object
 * encryptor that a save uses. Transform walks the object tree and leaves the streams that
 * StreamDataInClear names untouched; StreamTreatment relies on the same test, so reading and
 * writing agree on which data stays in clear. TPDFStandardEncryptor needs BeginObject before
 * Encrypt or StreamCipher, because both use the key that call derives. The two stream cipher
 * classes let a save encrypt a stream's data piece by piece with AES or RC4.
 */
#include "pdf/security/VellixObjectCrypt.h"

#include "pdf/security/VellixCipher.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixKeys.h"

#include <unordered_set>
#include <vector>

namespace vellix {

namespace {

// False for a null object and for any object that is not a name.
bool IsName(const TPDFObject* object, TBytesView value) {
    const TPDFName* name = object ? object->As<TPDFName>() : nullptr;
    return name && name->Value() == value;
}

// The first item of an array, or the object itself.
const TPDFObject* FirstOf(const TPDFObject* object) {
    const TPDFArray* array = object ? object->As<TPDFArray>() : nullptr;
    return array ? array->ItemAt(0) : object;
}

// A crypt filter as the stream's first filter whose name (in its decode parameters, default
// Identity) is Identity: the data is stored as it is.
bool HasIdentityCryptFilter(const TPDFDictionary& dictionary) {
    // Only a Crypt filter in first place counts. A missing DecodeParms or Name entry counts as
    // Identity, so "Filter" "Crypt" with no parameters gives true.
    if (!IsName(FirstOf(dictionary.GetValue("Filter", false)), "Crypt")) return false;
    const TPDFObject* parameters = FirstOf(dictionary.GetValue("DecodeParms", false));
    const TPDFDictionary* parametersDictionary =
        parameters ? parameters->As<TPDFDictionary>() : nullptr;
    const TPDFObject* name =
        parametersDictionary ? parametersDictionary->GetValue("Name", false) : nullptr;
    return !name || IsName(name, "Identity");
}

bool IsCrossReferenceStream(const TPDFStream& stream) {
    return stream.Dictionary()->TypeName() == "XRef";
}

void Transform(TPDFObject* object, TBytesView key, const TPDFEncryption& parameters, bool encrypt) {
    // With no key (the encryption dictionary, or no file key yet), the object is left as it is.
    if (!object || key.empty()) return;
    // Every cipher kind other than RC4 goes through AES.
    const bool aes = parameters.Cipher != TPDFCipherKind::RC4;
    const auto cipher = [&](TBytesView data) {
        if (!aes) return RC4Crypt(key, data);
        return encrypt ? AESEncryptWithIV(key, data) : AESDecryptWithIV(key, data);
    };
    // Depth first without recursion; every object is changed once, even when a container
    // holds it twice (an identifier array holds one string object twice, for example).
    std::vector<TPDFObject*> pending{object};
    // Only strings and containers are recorded. Names, numbers and references are skipped, so no
    // object outside this one is reached.
    std::unordered_set<const TPDFObject*> done;
    while (!pending.empty()) {
        TPDFObject* current = pending.back();
        pending.pop_back();
        if (!current) continue;
        switch (current->Kind()) {
        case TPDFObjectKind::String:
        case TPDFObjectKind::Array:
        case TPDFObjectKind::Dictionary:
        case TPDFObjectKind::Stream:
            // A repeated pointer fails to insert and is skipped. With RC4 this matters: a second
            // pass over the same string would turn it back into clear text.
            if (!done.insert(current).second) continue;
            break;
        default:
            continue;
        }
        if (auto* text = current->As<TPDFString>()) {
            text->SetValue(cipher(text->Value()));
        } else if (auto* array = current->As<TPDFArray>()) {
            const auto& items = array->Items();
            // Items are pushed in reverse, so popping from the back handles them in array order.
            pending.insert(pending.end(), items.rbegin(), items.rend());
        } else if (auto* dictionary = current->As<TPDFDictionary>()) {
            const auto& entries = dictionary->Entries();
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                pending.push_back(it->Value);
        } else if (auto* stream = current->As<TPDFStream>()) {
            // A cross-reference stream is left whole: it is skipped before its dictionary is
            // pushed.
            if (IsCrossReferenceStream(*stream)) continue;
            // The data is handled before the dictionary. For data in clear, only the dictionary's
            // strings change.
            if (!StreamDataInClear(*stream, parameters)) stream->SetRawData(cipher(stream->Data()));
            pending.push_back(stream->Dictionary());
        }
    }
}

// A stream's data in pieces with AES, laid out as AESEncryptWithIV lays it out.
class TAESStreamCipher final : public TPDFStreamCipher {
public:
    // A key the AES stream rejects gives an encrypted size of 0.
    TAESStreamCipher(TBytesView key, std::size_t length)
        : FStream(key), FSize(FStream.Valid() ? TAESEncryptStream::EncryptedSize(length) : 0) {}
    std::size_t EncryptedSize() const override { return FSize; }
    void Append(TBytes& out, TBytesView piece) override { FStream.Append(out, piece); }
    void Finish(TBytes& out) override { FStream.Finish(out); }

private:
    TAESEncryptStream FStream;
    std::size_t FSize;
};

// A stream's data in pieces with RC4: as long as the data, nothing held back.
class TRC4StreamCipher final : public TPDFStreamCipher {
public:
    // With an empty key, the encrypted size is 0.
    TRC4StreamCipher(TBytesView key, std::size_t length)
        : FStream(key), FSize(key.empty() ? 0 : length) {}
    std::size_t EncryptedSize() const override { return FSize; }
    void Append(TBytes& out, TBytesView piece) override { FStream.Append(out, piece); }
    // RC4 holds nothing back, so Finish adds nothing.
    void Finish(TBytes&) override {}
    bool PairsWell() const override { return true; }
    void AppendTwo(TBytes& out, TBytesView piece, TPDFStreamCipher& other, TBytes& otherOut,
                   TBytesView otherPiece) override {
        // Only two RC4 ciphers run together. Any other pairing falls back to one Append after the
        // other.
        if (auto* rc4 = dynamic_cast<TRC4StreamCipher*>(&other)) {
            TRC4Stream::AppendTwo(FStream, out, piece, rc4->FStream, otherOut, otherPiece);
        } else {
            TPDFStreamCipher::AppendTwo(out, piece, other, otherOut, otherPiece);
        }
    }

private:
    TRC4Stream FStream;
    std::size_t FSize;
};

} // namespace

bool StreamDataInClear(const TPDFStream& stream, const TPDFEncryption& parameters) {
    const TPDFDictionary& dictionary = *stream.Dictionary();
    // Cross-reference streams and Identity crypt filters are in clear whatever the metadata
    // setting.
    if (IsCrossReferenceStream(stream) || HasIdentityCryptFilter(dictionary)) return true;
    // A metadata stream is in clear only when the parameters turn EncryptMetadata off.
    return !parameters.EncryptMetadata && dictionary.TypeName() == "Metadata";
}

void EncryptValue(TPDFObject* object, TBytesView key, const TPDFEncryption& parameters) {
    Transform(object, key, parameters, true);
}

void DecryptValue(TPDFObject* object, TBytesView key, const TPDFEncryption& parameters) {
    Transform(object, key, parameters, false);
}

TPDFStandardEncryptor::TPDFStandardEncryptor(const TPDFEncryption& parameters, TBytesView fileKey)
    : FParameters(parameters), FFileKey(fileKey), FAES(parameters.Cipher != TPDFCipherKind::RC4) {}

// Both keys are wiped when the encryptor goes.
TPDFStandardEncryptor::~TPDFStandardEncryptor() {
    WipeBytes(FKey.data(), FKey.size());
    WipeBytes(FFileKey.data(), FFileKey.size());
}

bool TPDFStandardEncryptor::BeginObject(std::int32_t number, std::int32_t generation) {
    // The previous object's key is wiped before it is replaced. An empty new key makes the object
    // be written in clear.
    WipeBytes(FKey.data(), FKey.size());
    FKey = ObjectKey(FParameters, FFileKey, number, generation);
    return !FKey.empty();
}

TBytes TPDFStandardEncryptor::Encrypt(TBytesView bytes) {
    // This uses the key of the last BeginObject.
    return FAES ? AESEncryptWithIV(FKey, bytes) : RC4Crypt(FKey, bytes);
}

std::unique_ptr<TPDFStreamCipher> TPDFStandardEncryptor::StreamCipher(std::size_t length) {
    if (FAES) return std::make_unique<TAESStreamCipher>(FKey, length);
    return std::make_unique<TRC4StreamCipher>(FKey, length);
}

TPDFStreamCrypt TPDFStandardEncryptor::StreamTreatment(const TPDFStream& stream) {
    // Kept apart from DataInClear because a cross-reference stream's dictionary is not encrypted
    // either.
    if (IsCrossReferenceStream(stream)) return TPDFStreamCrypt::AllInClear;
    return StreamDataInClear(stream, FParameters) ? TPDFStreamCrypt::DataInClear
                                                  : TPDFStreamCrypt::Encrypted;
}

} // namespace vellix
