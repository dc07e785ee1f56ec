// Number texts of PDF objects: integers and the decimal form of TPDFNumeric.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstdint>

namespace vellix {

// Appends value in decimal, "-" for negative values.
void AppendInteger(TBytes& out, std::int64_t value);

// Appends a PDF number: rounded at places digits (halves away from zero), "." as the point,
// trailing zeros and a bare point dropped, no exponent, no "-" before a zero.
void AppendPDFNumber(TBytes& out, double value, int places);

} // namespace vellix
