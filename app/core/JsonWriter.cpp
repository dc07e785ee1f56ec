/*
 * Turns text into JSON string literals and builds indented JSON text. Every value call first runs
 * BeforeValue, which adds the comma, line end and indent unless a key was just written. Open and
 * Close push and pop one FHasItems entry per container, so Begin and End calls must pair up.
 */
#include "core/JsonWriter.h"

#include "util/UserText.h"

#include <cstdio>

namespace sealdoc {

std::string JsonString(std::string_view text) {
    // Invalid UTF-8 is already replaced here, so a 0xC2 lead byte is followed by its continuation
    // byte.
    const std::string valid = ShowableText(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        // U+0080..U+009F (0xC2 and a second byte below 0xA0) are escaped like the C0
        // controls: some terminals obey them when the JSON is shown.
        if (static_cast<unsigned char>(c) == 0xC2 && i + 1 < valid.size() &&
            static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(static_cast<unsigned char>(valid[i + 1])));
            out += escaped;
            // Skips the continuation byte, which has already been written as part of the escape.
            ++i;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void TJsonWriter::BeforeValue() {
    // The value right after a key stays on the key's line, with no comma or indent.
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    // A top-level value has nothing to separate it from.
    if (FHasItems.empty()) return;
    if (FHasItems.back()) FText += ',';
    FHasItems.back() = true;
    FText += '\n';
    // The indent is two spaces per open container, so an element of an array nested in an object
    // gets four.
    FText.append(2 * FHasItems.size(), ' ');
}

void TJsonWriter::Close(char bracket) {
    const bool hadItems = FHasItems.back();
    FHasItems.pop_back();
    // An empty container closes as {} or []; a filled one puts its bracket on a new line at the
    // outer depth.
    if (hadItems) {
        FText += '\n';
        FText.append(2 * FHasItems.size(), ' ');
    }
    FText += bracket;
}

void TJsonWriter::Open(char bracket) {
    BeforeValue();
    FText += bracket;
    FHasItems.push_back(false);
}

void TJsonWriter::BeginObject() {
    Open('{');
}

void TJsonWriter::EndObject() {
    Close('}');
}

void TJsonWriter::BeginArray() {
    Open('[');
}

void TJsonWriter::EndArray() {
    Close(']');
}

void TJsonWriter::Key(std::string_view name) {
    BeforeValue();
    FText += JsonString(name);
    FText += ": ";
    // The next value call clears this flag, so that value follows ": " directly.
    FAfterKey = true;
}

void TJsonWriter::String(std::string_view text) {
    BeforeValue();
    FText += JsonString(text);
}

void TJsonWriter::Number(std::int64_t value) {
    BeforeValue();
    FText += std::to_string(value);
}

void TJsonWriter::Number(std::uint64_t value) {
    BeforeValue();
    FText += std::to_string(value);
}

void TJsonWriter::Bool(bool value) {
    BeforeValue();
    FText += value ? "true" : "false";
}

void TJsonWriter::Null() {
    BeforeValue();
    FText += "null";
}

} // namespace sealdoc
