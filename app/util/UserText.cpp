/*
 * Trims typed text, converts strictly between UTF-8 and UTF-16 through the library's converters,
 * and makes byte strings showable. One Trim template serves both the UTF-8 and the UTF-16 form.
 * ShowableText walks the bytes from the front. ValidSequenceLength takes a length from the lead
 * byte and leaves the finer checks to ToUtf16, and each byte that starts no valid sequence becomes
 * U+FFFD.
 */
#include "util/UserText.h"

#include "VellixSupport.h"

namespace sealdoc {

namespace {

template <typename TChar> std::basic_string<TChar> Trim(std::basic_string_view<TChar> text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<std::uint32_t>(text[first]) <= 0x20) ++first;
    while (last > first && static_cast<std::uint32_t>(text[last - 1]) <= 0x20) --last;
    return std::basic_string<TChar>(text.substr(first, last - first));
}

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is not one.
std::size_t ValidSequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || text.size() < length) return 0;
    return ToUtf16(text.substr(0, length)) ? length : 0;
}

} // namespace

std::u16string TrimUserText(std::u16string_view text) {
    return Trim(text);
}

std::string TrimUserText(std::string_view text) {
    return Trim(text);
}

std::optional<std::u16string> ToUtf16(std::string_view utf8) {
    return vellix::ConvertUtf8ToUtf16(utf8);
}

std::optional<std::string> ToUtf8(std::u16string_view utf16) {
    return vellix::ConvertUtf16ToUtf8(utf16);
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

std::string ShowableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = ValidSequenceLength(text);
        // Each bad byte is replaced on its own: "A" followed by bytes E2 82 gives A and two
        // U+FFFD, because E2 lacks its third byte and 82 cannot start a sequence.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

} // namespace sealdoc
