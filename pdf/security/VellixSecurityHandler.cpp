// The security handler, and the members through which the document makes and uses it.
#include "pdf/security/VellixSecurityHandler.h"

#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixObjectCrypt.h"
#include "pdf/security/VellixRandom.h"

namespace vellix {

void TPDFSecurityHandler::Reset() {
    ForgetParameters();
    FState.Clear();
}

void TPDFSecurityHandler::DecryptObject(TPDFDocument& document, TPDFObject* value,
                                        std::int32_t number, std::int32_t generation) {
    const TBytes key = ObjectKey(document, number, generation);
    if (!key.empty()) DecryptValue(document, value, key);
}

std::unique_ptr<TPDFObjectEncryptor> TPDFSecurityHandler::MakeEncryptor(TPDFDocument& document) {
    return std::make_unique<TPDFStandardEncryptor>(document);
}

// --- The document's side ---------------------------------------------------------------------

void TPDFSecurityHandlerDeleter::operator()(TPDFSecurityHandler* handler) const {
    delete handler;
}

TPDFSecurityHandlerPtr MakeSecurityHandler() {
    return TPDFSecurityHandlerPtr(new TPDFSecurityHandler());
}

bool TPDFDocument::UserAuthenticated() const {
    return FSecurityHandler->State().UserAuthenticated;
}

bool TPDFDocument::OwnerAuthenticated() const {
    return FSecurityHandler->State().OwnerAuthenticated;
}

void TPDFDocument::ForgetEncryptionParameters() {
    FSecurityHandler->ForgetParameters();
}

void TPDFDocument::DecryptObjectValue(TPDFObject* value, std::int32_t number,
                                      std::int32_t generation) {
    FSecurityHandler->DecryptObject(*this, value, number, generation);
}

std::unique_ptr<TPDFObjectEncryptor>
TPDFDocument::MakeObjectEncryptor(std::optional<std::uint64_t> fixedRandomSeed) {
    if (fixedRandomSeed) SeedRandomSource(*fixedRandomSeed);
    return FSecurityHandler->MakeEncryptor(*this);
}

} // namespace vellix
