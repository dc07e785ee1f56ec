// Signed signature fields of a document's interactive form. A signature covers the bytes of
// the file it was made in; any copy written anew no longer matches them.
#pragma once

namespace vellix {

class TPDFDocument;

// Whether the catalogue's AcroForm holds a signed signature field: a field, at any depth of
// its kids, whose field type (FT, inherited from its parents) is Sig and that has a value (V,
// inherited likewise, null counting as none).
bool HasSignedSignatureFields(TPDFDocument& document);

} // namespace vellix
