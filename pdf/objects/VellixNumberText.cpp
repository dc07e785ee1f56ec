// Number texts of PDF objects.
#include "pdf/objects/VellixNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vellix {

void AppendPDFNumber(TBytes& out, double value, int places) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    if (places < 0) places = 0;
    if (places > 9) places = 9;
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e18) {
        // Beyond the integer range of the fixed form: the value's integer digits, no exponent.
        char buffer[400];
        const int n = std::snprintf(buffer, sizeof buffer, "%.0f", value);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        // Readers hold integers in 64 bits: from 2^63 on, digits without a point are a number
        // they cannot read, so the value is written as a real.
        if (magnitude >= 9223372036854775808.0) out += ".0";
        return;
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    // Integer part and fraction are split first, so the scaling cannot overflow and the
    // fraction keeps the precision the double has.
    std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
    const double fraction = magnitude - static_cast<double>(whole);
    std::uint64_t digits =
        static_cast<std::uint64_t>(std::floor(fraction * static_cast<double>(scale) + 0.5));
    if (digits >= scale) {
        ++whole;
        digits -= scale;
    }
    if (value < 0 && (whole != 0 || digits != 0)) out += '-';
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
    out.append(buffer, result.ptr);
    if (digits == 0) return;
    // Fraction digits, zero-padded to places, trailing zeros dropped.
    char fractionText[16];
    for (int i = places - 1; i >= 0; --i) {
        fractionText[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int length = places;
    while (length > 0 && fractionText[length - 1] == '0') --length;
    out += '.';
    out.append(fractionText, static_cast<std::size_t>(length));
}

} // namespace vellix
