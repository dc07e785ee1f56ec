// The decimal text of TPDFNumeric values (integer texts are in VellixExtra).
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>

namespace vellix {

// Appends a PDF number: rounded at places digits (halves away from zero), "." as the point,
// trailing zeros and a bare point dropped, no exponent, no "-" before a zero.
void AppendPDFNumber(TBytes& out, double value, int places);

} // namespace vellix
