// The strict test of one whole dictionary or array (VellixWholeObjectText.h). It keeps, per
// open dictionary or array, the kinds of the items read so far: enough to see that keys are
// names and that "R" follows two whole numbers.
#include "pdf/objects/VellixWholeObjectText.h"

#include "pdf/objects/VellixLexer.h"

#include <cstdint>
#include <vector>

namespace vellix {

namespace {

// Deeper nesting is left to the parser, which has its own limit.
constexpr std::size_t KDeepest = 64;

enum class TItem : std::uint8_t { Name, WholeNumber, Other };

struct TOpen {
    bool Dictionary;
    std::size_t FirstItem;
};

bool IsRegular(unsigned char c) {
    // "}" ends no name in the syntax, but readers part ways on it: it is refused.
    return !IsPDFWhitespace(c) && !IsPDFDelimiter(c) && c != '}';
}

// A number as readers all take it: a sign, digits, at most one point, at least one digit.
// WholeNumber for digits alone (as object numbers and generations are written).
std::optional<TItem> NumberKind(TBytesView word) {
    std::size_t at = 0;
    if (word[0] == '+' || word[0] == '-') at = 1;
    bool digits = false;
    bool point = false;
    for (std::size_t i = at; i < word.size(); ++i) {
        if (IsPDFDigit(static_cast<unsigned char>(word[i]))) {
            digits = true;
        } else if (word[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return at == 0 && !point && word.size() <= 10 ? TItem::WholeNumber : TItem::Other;
}

} // namespace

std::optional<TBytesView> WholeObjectText(TBytesView text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && IsPDFWhitespace(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && IsPDFWhitespace(static_cast<unsigned char>(text[to - 1]))) --to;
    const TBytesView body = text.substr(from, to - from);
    if (body.empty() || (body[0] != '[' && !body.starts_with("<<"))) return std::nullopt;

    std::vector<TItem> items;
    std::vector<TOpen> open;
    const std::size_t n = body.size();
    std::size_t i = 0;
    // Closes the innermost dictionary or array; the whole text when it was the outermost.
    const auto close = [&](bool dictionary) {
        if (open.empty() || open.back().Dictionary != dictionary) return false;
        const std::size_t first = open.back().FirstItem;
        if (dictionary) {
            if ((items.size() - first) % 2 != 0) return false;
            for (std::size_t k = first; k < items.size(); k += 2)
                if (items[k] != TItem::Name) return false;
        }
        items.resize(first);
        open.pop_back();
        if (!open.empty()) items.push_back(TItem::Other);
        return true;
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(body[i]);
        // The outermost object is closed: nothing may follow (whitespace was trimmed).
        if (open.empty() && i > 0) return std::nullopt;
        if (IsPDFWhitespace(c)) {
            ++i;
        } else if (c == '[' || (c == '<' && i + 1 < n && body[i + 1] == '<')) {
            if (open.size() >= KDeepest) return std::nullopt;
            open.push_back({c == '<', items.size()});
            i += c == '<' ? 2 : 1;
        } else if (c == ']') {
            if (!close(false)) return std::nullopt;
            ++i;
        } else if (c == '>') {
            if (i + 1 >= n || body[i + 1] != '>' || !close(true)) return std::nullopt;
            i += 2;
        } else if (c == '<') {
            for (++i; i < n && body[i] != '>'; ++i) {
                const auto h = static_cast<unsigned char>(body[i]);
                if (PDFHexValue(h) < 0 && !IsPDFWhitespace(h)) return std::nullopt;
            }
            if (i >= n) return std::nullopt;
            ++i;
            items.push_back(TItem::Other);
        } else if (c == '(') {
            int depth = 1;
            for (++i; i < n && depth > 0; ++i) {
                if (body[i] == '\\') {
                    ++i;
                } else if (body[i] == '(') {
                    ++depth;
                } else if (body[i] == ')') {
                    --depth;
                }
            }
            if (depth > 0) return std::nullopt;
            items.push_back(TItem::Other);
        } else if (c == '/') {
            const std::size_t start = ++i;
            while (i < n && IsRegular(static_cast<unsigned char>(body[i]))) {
                if (body[i] == '#') {
                    // Two hexadecimal digits, not a NUL byte: readers part ways on the rest.
                    if (i + 2 >= n || PDFHexValue(static_cast<unsigned char>(body[i + 1])) < 0 ||
                        PDFHexValue(static_cast<unsigned char>(body[i + 2])) < 0 ||
                        (body[i + 1] == '0' && body[i + 2] == '0'))
                        return std::nullopt;
                    i += 2;
                }
                ++i;
            }
            if (i == start) return std::nullopt;
            items.push_back(TItem::Name);
        } else if (IsRegular(c)) {
            const std::size_t start = i;
            while (i < n && IsRegular(static_cast<unsigned char>(body[i]))) ++i;
            const TBytesView word = body.substr(start, i - start);
            if (word == "R") {
                // A reference: the two whole numbers before it in this dictionary or array.
                const std::size_t first = open.back().FirstItem;
                if (items.size() < first + 2 || items[items.size() - 1] != TItem::WholeNumber ||
                    items[items.size() - 2] != TItem::WholeNumber)
                    return std::nullopt;
                items.resize(items.size() - 2);
                items.push_back(TItem::Other);
            } else if (word == "true" || word == "false" || word == "null") {
                items.push_back(TItem::Other);
            } else if (const std::optional<TItem> number = NumberKind(word)) {
                items.push_back(*number);
            } else {
                return std::nullopt;
            }
        } else {
            // A comment, a brace, a lone ")": the parser decides.
            return std::nullopt;
        }
    }
    if (!open.empty()) return std::nullopt;
    return body;
}

} // namespace vellix
