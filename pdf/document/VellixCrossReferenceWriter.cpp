// The choice of the cross-reference form, and the forms not built yet.
#include "pdf/document/VellixCrossReferenceWriter.h"

namespace vellix {

bool TPDFCrossReferenceStream::Write(TPDFOutput& output,
                                     const std::vector<TPDFWrittenObject>& written,
                                     const TPDFDictionary& trailer) {
    (void)output;
    (void)written;
    (void)trailer;
    return Refuse("writing a cross-reference stream is not supported yet");
}

std::unique_ptr<TPDFCrossReferenceWriter> MakeCrossReferenceWriter(TPDFCrossReferenceForm form) {
    if (form == TPDFCrossReferenceForm::Stream) return std::make_unique<TPDFCrossReferenceStream>();
    return std::make_unique<TPDFCrossReferenceTable>();
}

} // namespace vellix
