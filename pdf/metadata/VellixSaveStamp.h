// What a save stamps on the document it writes, and what it finds worth telling about the
// copy: its modification date in the information dictionary and the XMP packet, the PDF/A
// claim an encrypted copy cannot keep, and signatures that the new file no longer matches.
#pragma once

#include "pdf/metadata/VellixInfo.h"

#include <string>

namespace vellix {

class TPDFDocument;

struct TSaveStamp {
    TXmpUpdate Xmp = TXmpUpdate::Updated; // what became of the XMP packet
    bool DeclaredPdfA = false; // the copy is encrypted and its source's packet claims PDF/A
    bool PdfARemoved = false;  // ... and the copy's packet no longer claims it
    bool SignedFields = false; // the document holds signed signature fields
};

// Stores date (a PDF date text) as ModDate and brings the XMP packet's xmp:ModifyDate and
// xmp:MetadataDate in line with it. A document that is encrypted, or set up for encryption,
// keeps its stored packet up to date as well (none is made where there was none), and its
// packet loses the PDF/A identification: an encrypted file cannot be PDF/A. ModDate is
// stored whatever becomes of the packet.
TSaveStamp StampForSave(TPDFDocument& document, std::u16string_view date);

} // namespace vellix
