// Character classes of PDF syntax, shared by the object parser and the file-level readers.
#pragma once

namespace vellix {

// NUL, TAB, LF, FF, CR and space. 0x0B is not whitespace.
constexpr bool IsPDFWhitespace(unsigned char c) {
    return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// The bytes that end a name or keyword. "}" is not one of them.
constexpr bool IsPDFDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '/' || c == '%';
}

constexpr bool IsPDFDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Value of a hexadecimal digit, or -1.
constexpr int PDFHexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace vellix
