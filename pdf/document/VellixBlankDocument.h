// The one-page blank document a new facade starts with.
#pragma once

namespace vellix {

class TPDFDocument;

// Replaces whatever document held by a one-page US Letter document of version 1.4: page tree
// root (1), page (2), catalog (3), empty information dictionary (4) and, from selecting the
// page, its empty content stream (5). Returns true.
bool NewBlankDocument(TPDFDocument& document);

} // namespace vellix
