// A small writer of JSON text for the reports of sealdoc-cli (runs and document facts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sealdoc {

// The text as a JSON string literal. Invalid UTF-8 becomes U+FFFD, so the result is always
// valid JSON whatever bytes a file name holds; control characters, the C1 ones
// (U+0080..U+009F) included, are escaped.
std::string JsonString(std::string_view text);

// Builds one JSON value with two-space indentation. Members and elements are added in order;
// the writer places the commas.
class TJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view name);
    void String(std::string_view text);
    void Number(std::int64_t value);
    void Number(std::uint64_t value);
    void Bool(bool value);
    void Null();

    // The text, ending with a line end.
    std::string Text() const { return FText + "\n"; }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);

    std::string FText;
    // One entry per open container: whether it has a member or element yet.
    std::vector<bool> FHasItems;
    bool FAfterKey = false;
};

} // namespace sealdoc
