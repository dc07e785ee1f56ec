#include "core/DocumentFacts.h"

#include "Vellix0816.h"
#include "core/FileIntake.h"
#include "util/UserText.h"

namespace sealdoc {

namespace {

std::string Utf8Of(const std::u16string& text) {
    return ToUtf8(text).value_or(std::string("\xEF\xBF\xBD"));
}

void TakeEncryption(TDocumentFacts& facts, const vellix::TVellixEncryptionInfo& info) {
    facts.EncryptionState = info.State;
    facts.V = info.Version;
    facts.Revision = info.Revision;
    facts.KeyLength = info.KeyLength;
    facts.Cipher = info.Cipher;
    facts.P = info.P;
    facts.EncryptMetadata = info.EncryptMetadata;
    facts.Permissions = info.State == vellix::TVellixEncryptionState::None
                            ? PermissionsOfWord(-1, 6)
                            : PermissionsOfWord(info.P, info.Revision);
}

} // namespace

TDocumentFacts ReadDocumentFacts(std::string_view path, const std::u16string* password) {
    TDocumentFacts facts;
    if (std::optional<std::string> problem = SourceFileProblem(path)) {
        facts.Reason = std::move(*problem);
        return facts;
    }
    try {
        vellix::TVellix0816 facade;
        const std::u16string name = ToUtf16(path).value_or(std::u16string());
        // Tried as given, then trimmed as the runs trim the passwords they protect with, so
        // that the password file a run protected a document from opens it here too.
        bool opened = facade.LoadFromFile(name, password) != 0;
        if (!opened && password && facade.LastErrorKind() == vellix::TVellixError::Password) {
            const std::u16string trimmed = TrimUserText(*password);
            if (trimmed != *password) opened = facade.LoadFromFile(name, &trimmed) != 0;
        }
        if (!opened) {
            switch (facade.LastErrorKind()) {
            case vellix::TVellixError::Password:
                facts.NeedsPassword = password == nullptr;
                TakeEncryption(facts, facade.LastLoadReport().Encryption);
                facts.Reason = password == nullptr
                                   ? "Document " + Quoted(path) +
                                         " needs a password to open: --password or "
                                         "--password-file opens it."
                                   : "The password does not open document " + Quoted(path) + ".";
                break;
            case vellix::TVellixError::NotReadable: {
                // The library's account of what is wrong, as a run gives it.
                const std::string why = facade.LastLoadReport().Reason;
                facts.Reason = why.empty() ? NotReadableText(path)
                                           : "Document " + Quoted(path) +
                                                 " could not be read as a PDF: " + why + ".";
                break;
            }
            default: {
                // The system's reason (a file that cannot be opened), or memory that ran out.
                const std::string why = facade.LastLoadReport().Reason;
                facts.Reason =
                    why.empty() ? "Document " + Quoted(path) + " could not be opened for reading."
                                : "Document " + Quoted(path) + " could not be read: " + why + ".";
                break;
            }
            }
            return facts;
        }
        facts.Loaded = true;
        facts.OpenedBy = facade.LastLoadReport().OpenedBy;
        facts.Version = Utf8Of(facade.GetDocumentInfo(vellix::TVellixInfoKey::Version));
        facts.Pages = facade.PageCount();
        facts.Creator = Utf8Of(facade.GetDocumentInfo(vellix::TVellixInfoKey::Creator));
        facts.Producer = Utf8Of(facade.GetDocumentInfo(vellix::TVellixInfoKey::Producer));
        TakeEncryption(facts, facade.EncryptionInfo());
    } catch (const std::exception& e) {
        facts = TDocumentFacts{};
        facts.Reason = "Document " + Quoted(path) + " could not be read: " + e.what();
    }
    return facts;
}

} // namespace sealdoc
