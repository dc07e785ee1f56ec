// The blank document.
#include "pdf/document/VellixBlankDocument.h"

#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"

namespace vellix {

bool NewBlankDocument(TPDFDocument& document) {
    document.ResetDocument();
    document.SetVersion("1.4");
    TPDFStructure& s = document.Structure();

    TPDFDictionary* info = s.NewDictionary();
    TPDFDictionary* catalog = s.NewDictionary();
    TPDFDictionary* root = s.NewDictionary();
    TPDFDictionary* page = s.NewDictionary();
    TPDFDictionary* resources = s.NewDictionary();

    TPDFIndRef* rootReference = document.AddReferencedObject(root);

    page->SetValue("Type", s.SharedName("Page"));
    page->SetValue("Parent", rootReference);
    page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", s.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("Resources", resources);
    TPDFArray* procSet = s.NewArray();
    for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
        procSet->Add(s.NewName(name));
    }
    resources->SetValue("ProcSet", procSet);

    root->SetValue("Type", s.SharedName("Pages"));
    root->SetValue("Count", s.NewNumber(1));
    TPDFArray* kids = s.NewArray();
    kids->Add(document.AddReferencedObject(page));
    root->SetValue("Kids", kids);

    catalog->SetValue("Type", s.SharedName("Catalog"));
    catalog->SetValue("Pages", rootReference);

    // The identifier is made as for any document without one, then moved behind "Root" and
    // "Info" so the trailer keeps its usual key order.
    TPDFArray* identifier = document.FileIdentifier();
    document.Trailer()->RemoveKey("ID");

    document.Trailer()->SetValue("Root", document.AddReferencedObject(catalog));
    document.Trailer()->SetValue("Info", document.AddReferencedObject(info));
    document.Trailer()->SetValue("ID", identifier);

    document.ReplacePageTree(root);
    document.PageTree().SelectPage(1);
    return true;
}

} // namespace vellix
