// SASLprep (RFC 4013), the stringprep profile (RFC 3454) that AES-256 passwords are prepared
// with before they are hashed, on Unicode 3.2 tables generated at build time: the same result
// on every platform, whatever Unicode version the system knows.
#pragma once

#include <string>
#include <string_view>

namespace vellix {

enum class TSaslPrepResult {
    Prepared,
    Prohibited,  // a prohibited character after mapping and NFKC (a lone surrogate is one)
    BidiRefused, // right-to-left text mixed with left-to-right, or not at both ends
    Unassigned,  // a code point unassigned in Unicode 3.2, when such are refused
};

// Whether code points unassigned in Unicode 3.2 are let through (as for queries, and for
// passwords: a password typed with a newer character must still give the bytes other readers
// compute) or refused (as for stored strings).
enum class TSaslPrepUnassigned { Allowed, Refused };

// The SASLprep form of UTF-16 text into `prepared`: non-ASCII spaces mapped to a space, the
// characters mapped to nothing removed, NFKC, then the prohibited characters and the
// bidirectional rule checked. On a refusal `prepared` is left empty; the buffers worked in are
// wiped either way, as the text is a password.
TSaslPrepResult SaslPrepare(std::u16string_view text, std::u16string& prepared,
                            TSaslPrepUnassigned unassigned = TSaslPrepUnassigned::Allowed);

} // namespace vellix
