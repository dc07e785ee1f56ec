// The kinds of failure the library tells apart, and the exceptions that carry a cause a
// caller must not mistake for damage in a file: the system's own errors (a file that cannot
// be opened, a disk that is full) and running out of memory pass through every place that
// reads damaged input as null, and reach the caller with their reason.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellix {

enum class TPDFErrorKind : std::uint8_t {
    None = 0,
    System = 1,       // the operating system refused (SystemCode holds its error number)
    OutOfMemory = 2,  // memory ran out while the file was read or written
    DamagedInput = 3, // the file is not a PDF file a copy can be made of
    WrongPassword = 4,
    Unsupported = 5, // a PDF feature the library does not handle (another security handler)
};

// The system's sentence for an error number, in lower case as it stands inside a message
// ("no such file or directory").
std::string SystemReason(int code);

// A failure the operating system reported. What() is its reason; Code() its error number, 0
// when the name itself could not be a file name.
class EVellixSystemError : public std::runtime_error {
public:
    explicit EVellixSystemError(int code);
    int Code() const { return FCode; }

private:
    int FCode;
};

} // namespace vellix
