// Time and peak memory of the library on wide inputs: dictionaries of many keys (object text
// and a file's information dictionary) and XMP packets that are huge or a Flate bomb. Each
// case runs in a child process so that its peak resident size is its own.
//
//   wide_input_report                 every case at its default sizes
//   wide_input_report CASE SIZE       one case: dict-keys, info-keys (keys), xmp-elements
//                                     (elements), xmp-bomb (decoded megabytes)
#include "pdf/document/VellixDocument.h"
#include "pdf/metadata/VellixInfo.h"
#include "pdf/objects/VellixFilters.h"
#include "pdf/objects/VellixStructure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

using namespace vellix;

namespace {

// The keys /Key0 to /Key{keys-1} are all distinct, so a dictionary that keeps every key reports
// keys as its Count.
TBytes DictionaryText(long keys) {
    TBytes text = "<<";
    for (long i = 0; i < keys; ++i) text += " /Key" + std::to_string(i) + " " + std::to_string(i);
    text += " >>";
    return text;
}

// A one-page file whose information dictionary is infoBody and whose catalogue has the
// given metadata stream (dictionary entries and data) when metadataData is not empty.
TBytes FileWith(const TBytes& infoBody, const TBytes& metadataEntries, const TBytes& metadataData) {
    // Object numbers follow call order: catalogue 1, page tree 2, page 3, information dictionary 4
    // and metadata stream 5, which match the fixed references in the bodies and the trailer.
    TBytes out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    const auto object = [&](const TBytes& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const bool metadata = !metadataData.empty();
    object(metadata ? "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"
                    : "<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    object(infoBody);
    if (metadata) {
        // metadataEntries goes into the stream dictionary, for example a /Filter, and /Length
        // counts the bytes of metadataData as given.
        object("<< /Type /Metadata /Subtype /XML " + metadataEntries + " /Length " +
               std::to_string(metadataData.size()) + " >>\nstream\n" + metadataData +
               "\nendstream");
    }
    const std::size_t xref = out.size();
    // The count is the number of objects plus one for free entry 0; each 20-byte entry holds an
    // offset recorded by object.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Each element adds one rdf:li to a single dc:subject bag, about 25 bytes each, so 5,000,000
// elements make a packet of about 124 MB.
TBytes XmpOfElements(long elements) {
    TBytes packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                    "<dc:subject><rdf:Bag>";
    for (long i = 0; i < elements; ++i) packet += "<rdf:li>w" + std::to_string(i) + "</rdf:li>";
    packet += "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>"
              "<?xpacket end=\"w\"?>";
    return packet;
}

// megabytes of zero bytes, Flate-encoded piece by piece (never held whole).
TBytes ZeroBomb(long megabytes) {
    z_stream z{};
    deflateInit(&z, 9);
    TBytes out;
    // The same 1 MiB of zeros is fed for each megabyte, so memory holds one input block, one 64
    // KiB output buffer and the growing compressed result.
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (long m = 0; m < megabytes; ++m) {
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(zeros.size());
        // Only the last megabyte is fed with Z_FINISH, which ends the stream; when megabytes is 0
        // the loop does not run and out stays empty.
        const int flush = m + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// Loads the file and stamps it as the batch does (Creator, then Producer); returns a note.
std::string LoadAndStamp(TBytes file) {
    TPDFDocument document;
    if (document.LoadFromBytes(std::move(file)) != TPDFLoadStatus::Loaded) return "not loaded";
    int error = 0;
    const bool creator = SetDocumentInfo(document, 5, u"wide input report", error);
    // Both calls run even when the first one fails, and they share error, which keeps the second
    // call's value.
    const bool producer = SetDocumentInfo(document, 6, u"wide input report", error);
    return creator && producer ? "stamped" : "stamp failed";
}

int RunCase(const std::string& name, long size) {
    TBytes input;
    // dict-keys parses bare object text; every other case wraps its input in a whole file, so
    // loading and stamping run on it.
    if (name == "dict-keys") {
        input = DictionaryText(size);
    } else if (name == "info-keys") {
        input = FileWith(DictionaryText(size), {}, {});
    } else if (name == "xmp-elements") {
        input = FileWith("<< /Title (t) >>", {}, XmpOfElements(size));
    } else if (name == "xmp-bomb") {
        input = FileWith("<< /Title (t) >>", "/Filter /FlateDecode", ZeroBomb(size));
    } else {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    const std::size_t inputBytes = input.size();
    // The input is built before the clock starts, so the time covers only the library's parsing or
    // its loading and stamping.
    const auto start = std::chrono::steady_clock::now();
    std::string note;
    if (name == "dict-keys") {
        TPDFStructure structure;
        const TPDFObject* object = structure.ParseText(input);
        const auto* dictionary = object->As<TPDFDictionary>();
        note = std::to_string(dictionary ? dictionary->Count() : 0) + " keys";
    } else {
        note = LoadAndStamp(std::move(input));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-13s %10ld  input %9.1f MB  %8.2f s  %s\n", name.c_str(), size,
                static_cast<double>(inputBytes) / 1e6, seconds, note.c_str());
    // The output is flushed because the child ends with _exit, which does not flush stdio buffers.
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // With two arguments, one case runs in this process, with no child and no peak line.
    if (argc == 3) return RunCase(argv[1], std::atol(argv[2]));
    const std::pair<const char*, long> cases[] = {
        {"dict-keys", 10000},      {"dict-keys", 40000}, {"dict-keys", 2000000},
        {"info-keys", 10000},      {"info-keys", 40000}, {"info-keys", 2000000},
        {"xmp-elements", 5000000}, {"xmp-bomb", 1024},
    };
    std::printf("case              size  (time of the library's work; peak of the whole child)\n");
    // Cases run one at a time, and each child is waited for before the next fork, so their peaks
    // never overlap.
    for (const auto& [name, size] : cases) {
        // The output is flushed before fork so that the child does not inherit the pending output
        // and print it again.
        std::fflush(stdout);
        const pid_t child = fork();
        // The child passes RunCase's status through _exit and skips the atexit handlers and stdio
        // buffers it inherited.
        if (child == 0) _exit(RunCase(name, size));
        int status = 0;
        rusage usage{};
        // A failed fork or wait ends the whole report with status 1.
        if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 1;
        // ru_maxrss from wait4 is in kilobytes on Linux, so dividing by 1024 gives megabytes.
        std::printf("%-13s %10ld  peak resident %8.1f MB\n", name, size,
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    return 0;
}
