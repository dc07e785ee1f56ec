#include "pdf/metadata/VellixSaveStamp.h"

#include "pdf/document/VellixDocument.h"
#include "pdf/metadata/VellixSignedFields.h"
#include "pdf/metadata/VellixXmp.h"

namespace vellix {

TSaveStamp StampForSave(TPDFDocument& document, std::u16string_view date) {
    TSaveStamp stamp;
    stamp.SignedFields = HasSignedSignatureFields(document);
    StoreInfoText(document, "ModDate", date);

    const bool encrypted = document.EncryptionState() != 0;
    bool tooLarge = false;
    const TBytes stored = ReadMetadataPacket(document, &tooLarge);
    if (tooLarge) {
        stamp.Xmp = TXmpUpdate::TooLarge;
        return stamp;
    }
    // Without a packet nothing in an encrypted copy disagrees with its dictionary.
    if (encrypted && stored.empty()) return stamp;
    TVellixXMP xmp;
    if (!xmp.LoadPacket(stored)) {
        stamp.Xmp = XmpUpdateOfRefusedLoad(xmp.LoadResult());
        // A packet that cannot be read may still name the PDF/A schema.
        stamp.DeclaredPdfA = encrypted && stored.find(XmpNsPdfaid) != TBytes::npos;
        return stamp;
    }
    FillPacketFromInformation(document, xmp);
    xmp.SetModificationDates(date);
    if (encrypted && xmp.DeclaresPdfA()) {
        stamp.DeclaredPdfA = true;
        xmp.RemovePdfAIdentification();
    }
    const TBytes packet = xmp.SavePacket();
    if (packet.empty()) {
        stamp.Xmp = TXmpUpdate::OutOfMemory;
        return stamp;
    }
    StoreMetadataPacket(document, packet);
    stamp.PdfARemoved = stamp.DeclaredPdfA;
    return stamp;
}

} // namespace vellix
