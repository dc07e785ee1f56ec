// The checks and the output version of a save's options.
#include "pdf/document/VellixSaveOptions.h"

namespace vellix {

namespace {

// The two-digit number of a version text "M.m" ("1.6" gives 16); 0 when it is not one.
int VersionNumber(TBytesView version) {
    if (version.size() < 3 || version[1] != '.') return 0;
    const char major = version[0];
    const char minor = version[2];
    if (major < '0' || major > '9' || minor < '0' || minor > '9') return 0;
    return (major - '0') * 10 + (minor - '0');
}

// version raised to wanted, when wanted is a version text later than it.
void Raise(TBytes& version, TBytesView wanted) {
    if (wanted.size() != 3) return;
    const int number = VersionNumber(wanted);
    if (number > 0 && VersionNumber(version) < number) version = TBytes(wanted);
}

} // namespace

std::string SaveOptionsRefusal(const TPDFSaveOptions& options, int encryptionState) {
    // Readers find an object inside an object stream only through a cross-reference stream.
    if (options.ObjectStreams != TPDFObjectStreamMode::Disable &&
        options.CrossReference == TPDFCrossReferenceForm::Table)
        return "objects in object streams need a cross-reference stream, not a table";
    if (options.ObjectStreams == TPDFObjectStreamMode::Preserve)
        return "keeping the file's object streams is not supported yet";
    if (options.ObjectStreams == TPDFObjectStreamMode::Generate)
        return "writing objects into object streams is not supported yet";
    if (options.CrossReference == TPDFCrossReferenceForm::Stream)
        return "writing a cross-reference stream is not supported yet";
    if (options.Encryption == TPDFSaveEncryption::New)
        return "encrypting while saving is not supported yet (encrypt the document first)";
    if (options.Encryption == TPDFSaveEncryption::None && encryptionState != 0)
        return "saving an encrypted document in clear is not supported yet";
    if (options.FixedFileIdentifier && options.FixedFileIdentifier->empty())
        return "a fixed file identifier must hold at least one byte";
    return {};
}

TBytes OutputVersion(TBytesView documentVersion, const TPDFSaveOptions& options) {
    TBytes version(documentVersion);
    if (options.ObjectStreams != TPDFObjectStreamMode::Disable ||
        options.CrossReference == TPDFCrossReferenceForm::Stream)
        Raise(version, "1.5");
    if (options.Encryption == TPDFSaveEncryption::New)
        Raise(version, options.NewEncryption.MinimumVersion);
    return version;
}

} // namespace vellix
