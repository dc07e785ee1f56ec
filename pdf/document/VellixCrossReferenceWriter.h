// The end of a saved file: the cross-reference section that lists where each written object
// is, the trailer, "startxref" and the end marker. The writer of the objects hands over its
// record of them; each form of the section is one implementation.
#pragma once

#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixSaveOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace vellix {

class TPDFCrossReferenceWriter {
public:
    virtual ~TPDFCrossReferenceWriter() = default;
    // Writes, from the output's position on, the section listing written (sorted by number;
    // numbers without a written object are free or left out), the trailer made from trailer
    // ("Size" one more than the highest number written, no "XRefStm"), "startxref" and the
    // end marker. False on failure: Reason() says why when it was not the output's.
    virtual bool Write(TPDFOutput& output, const std::vector<TPDFWrittenObject>& written,
                       const TPDFDictionary& trailer) = 0;
    const std::string& Reason() const { return FReason; }

protected:
    bool Refuse(std::string reason) {
        FReason = std::move(reason);
        return false;
    }

private:
    std::string FReason;
};

// The classic "xref" table and "trailer" dictionary. Lists objects written in the file only:
// an object inside an object stream fails the write.
class TPDFCrossReferenceTable final : public TPDFCrossReferenceWriter {
public:
    bool Write(TPDFOutput& output, const std::vector<TPDFWrittenObject>& written,
               const TPDFDictionary& trailer) override;
};

// A cross-reference stream: not built yet, every write fails with the reason.
class TPDFCrossReferenceStream final : public TPDFCrossReferenceWriter {
public:
    bool Write(TPDFOutput& output, const std::vector<TPDFWrittenObject>& written,
               const TPDFDictionary& trailer) override;
};

std::unique_ptr<TPDFCrossReferenceWriter> MakeCrossReferenceWriter(TPDFCrossReferenceForm form);

} // namespace vellix
