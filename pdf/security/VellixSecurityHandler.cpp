// The choice of a document's security handler by its encryption dictionary's /Filter.
#include "pdf/security/VellixSecurityHandler.h"

#include "pdf/security/VellixStandardSecurityHandler.h"

namespace vellix {

namespace {

// A name in a refusal is written as the file spells it (bytes outside printable ASCII as #xx
// escapes) and cut short, whatever a hostile file puts there.
constexpr std::size_t KMaxNameText = 64;

std::string SpelledName(const TPDFName& name) {
    TBytes text = name.WriteText();
    text.erase(0, 1); // the solidus
    if (text.size() > KMaxNameText) text = text.substr(0, KMaxNameText) + "...";
    return text;
}

} // namespace

TPDFSecurityHandlerChoice MakeSecurityHandler(const TPDFDictionary& dictionary,
                                              std::int32_t dictionaryNumber,
                                              TBytesView fileIdentifier) {
    TPDFSecurityHandlerChoice choice;
    const TPDFObject* filter = dictionary.GetValue("Filter", true);
    const TPDFName* name = filter ? filter->As<TPDFName>() : nullptr;
    if (!name || name->Value().empty()) return choice;
    if (name->Value() == "Standard") {
        auto standard = std::make_unique<TPDFStandardSecurityHandler>(TBytes(fileIdentifier));
        standard->ReadDictionary(dictionary, dictionaryNumber);
        choice.Handler = std::move(standard);
        return choice;
    }
    choice.Refusal =
        "encrypted with the " + SpelledName(*name) + " handler, which sealdoc does not support";
    return choice;
}

} // namespace vellix
