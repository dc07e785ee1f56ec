// Helpers of the security handler tests: hex bytes, small documents with strings and streams,
// and the objects of a saved file as they were written.
#pragma once

#include "pdf/document/VellixDocument.h"
#include "pdf/objects/VellixStructure.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixStandardSecurityHandler.h"
#include "tests/pdf/document/PdfFixture.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace securityfixture {

using vellix::TBytes;
using vellix::TBytesView;

inline TBytes Hex(std::string_view hex) {
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

inline std::string ToHex(TBytesView bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(c) & 0xf]);
    }
    return hex;
}

// A document in clear with one page: its contents (4) is a stream whose dictionary holds a
// string, the information dictionary (5) holds strings, object 6 is a string on its own.
inline std::string PlainFile(const std::string& trailerExtra = "") {
    auto b = fixture::TPdfBuilder::OnePage(" /Contents 4 0 R");
    b.Add(4, "<< /Length 23 /Note (in the stream dictionary) >>\nstream\nBT (Hello, world) Tj ET\n"
             "endstream");
    b.Add(5, "<< /Title (A title) /Keywords <00ff10> /Empty () >>");
    b.Add(6, "(a string object)");
    b.TrailerExtra = " /Info 5 0 R" + trailerExtra;
    return b.Build();
}

// A document with the given encryption dictionary (object 9) and file identifier. Its objects
// hold no strings or streams, so they read the same under any key.
inline std::string EncryptedFile(const std::string& dictionary, const std::string& idHex) {
    auto b = fixture::TPdfBuilder::OnePage();
    b.Add(9, dictionary);
    b.TrailerExtra = " /Encrypt 9 0 R";
    if (!idHex.empty()) b.TrailerExtra += " /ID [<" + idHex + "> <" + idHex + ">]";
    return b.Build();
}

// The text of object number (between "obj" and "endobj") in a saved file, as it was written.
inline TBytes WrittenText(TBytesView file, int number) {
    // Appended one by one: GCC 12 warns (wrongly) about the overlap of a chain of + here.
    std::string head = "\n";
    head += std::to_string(number);
    head += " 0 obj\n";
    const std::size_t start = file.find(head);
    if (start == TBytesView::npos) return {};
    const std::size_t from = start + head.size();
    return TBytes(file.substr(from, file.find("endobj\n", from) - from));
}

// The stored data of stream number in a saved file.
inline TBytes WrittenStreamData(TBytesView file, int number) {
    const TBytes text = WrittenText(file, number);
    const std::size_t start = text.find("stream\n");
    const std::size_t end = text.rfind("\nendstream");
    if (start == TBytes::npos || end == TBytes::npos) return {};
    return text.substr(start + 7, end - start - 7);
}

// The object's text in a document, parsed and decrypted on demand.
inline TBytes ValueText(vellix::TPDFDocument& document, int number) {
    vellix::TPDFIndObj* slot = document.FindSlot(number);
    return slot && slot->SlotValue() ? slot->SlotValue()->WriteText() : TBytes("<none>");
}

// A fixed file identifier for the trailer, so keys and encrypted bytes are repeatable.
inline const std::string KFixedId =
    " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";

// The standard handler of an encrypted document, or of one prepared for encryption.
inline vellix::TPDFStandardSecurityHandler& StandardHandler(vellix::TPDFDocument& document) {
    auto* handler = dynamic_cast<vellix::TPDFStandardSecurityHandler*>(document.SecurityHandler());
    if (!handler) throw std::logic_error("the document has no standard security handler");
    return *handler;
}

// The permission value with every switch on.
inline std::int32_t AllowAll() {
    return vellix::MakePermissions(true, true, true, true, true, true, true, true);
}

} // namespace securityfixture
