#include "pdf/metadata/VellixSignedFields.h"

#include "pdf/document/VellixDocument.h"
#include "pdf/objects/VellixStructure.h"

#include <unordered_set>
#include <vector>

namespace vellix {

namespace {

// A field waiting to be looked at, with what it inherits from its parents.
struct TPendingField {
    TPDFObject* Field;
    bool SignatureType;
    bool HasValue;
};

void AddKids(std::vector<TPendingField>& pending, TPDFArray* kids, bool signatureType,
             bool hasValue) {
    if (!kids) return;
    for (TPDFObject* kid : kids->Items()) pending.push_back({kid, signatureType, hasValue});
}

} // namespace

bool HasSignedSignatureFields(TPDFDocument& document) {
    TPDFObject* acroForm = document.GetCatalog()->GetValue("AcroForm", true);
    auto* form = acroForm ? acroForm->As<TPDFDictionary>() : nullptr;
    if (!form) return false;
    std::vector<TPendingField> pending;
    AddKids(pending, ResolvedAs<TPDFArray>(form->GetValue("Fields", false)), false, false);
    // Each dictionary is looked at once: kids that lead back to a parent end there.
    std::unordered_set<const TPDFDictionary*> seen;
    while (!pending.empty()) {
        const TPendingField next = pending.back();
        pending.pop_back();
        auto* field = ResolvedAs<TPDFDictionary>(next.Field);
        if (!field || !seen.insert(field).second) continue;
        bool signatureType = next.SignatureType;
        if (const auto* type = ResolvedAs<TPDFName>(field->GetValue("FT", false)))
            signatureType = type->Value() == "Sig";
        const TPDFObject* value = Resolved(field->GetValue("V", false));
        const bool hasValue = next.HasValue || (value && !value->As<TPDFNull>());
        if (signatureType && hasValue) return true;
        AddKids(pending, ResolvedAs<TPDFArray>(field->GetValue("Kids", false)), signatureType,
                hasValue);
    }
    return false;
}

} // namespace vellix
