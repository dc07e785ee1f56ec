// The lenient object parser: turns the text of one direct object into objects of a
// TPDFStructure. It never fails; what it cannot read ends the current container, and text
// holding no object gives a null object.
#include "pdf/objects/VellixError.h"
#include "pdf/objects/VellixLexer.h"
#include "pdf/objects/VellixStructure.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

namespace vellix {

namespace {

class TPDFParser {
public:
    TPDFParser(TPDFStructure& structure, TBytesView text) : FS(structure), FText(text) {}

    TPDFParseResult Run() {
        Skip();
        TPDFObject* object = ReadObject();
        if (!object) {
            // Text that holds something, but no object this parser reads.
            if (FPos < FText.size() && !IsPDFWhitespace(At(FPos))) NoteUnreadable(FPos);
            object = FS.NewNull();
        }
        return {object, FPos, FUnreadable, FFirstUnreadable, !FOuterUnclosed};
    }

private:
    unsigned char At(std::size_t pos) const { return static_cast<unsigned char>(FText[pos]); }

    // Skips whitespace and comments, never past the last byte of the text.
    void Skip() {
        const std::size_t len = FText.size();
        while (FPos + 1 < len) {
            const unsigned char c = At(FPos);
            if (IsPDFWhitespace(c)) {
                ++FPos;
            } else if (c == '%') {
                while (FPos + 1 < len && At(FPos) != '\r' && At(FPos) != '\n') ++FPos;
            } else {
                break;
            }
        }
    }

    bool HasAfter(std::size_t count) const { return FPos + count < FText.size(); }

    void NoteUnreadable(std::size_t at) {
        if (FUnreadable++ == 0) FFirstUnreadable = at;
    }

    // The end of the word (a run of bytes that are neither whitespace nor delimiters) at the
    // position.
    std::size_t WordEnd() const {
        std::size_t end = FPos;
        while (end < FText.size() && !IsPDFWhitespace(At(end)) && !IsPDFDelimiter(At(end))) ++end;
        return end;
    }

    // Words that frame objects in a file: a container that meets one was never closed, and
    // ends there.
    static bool IsFramingWord(TBytesView word) {
        return word == "obj" || word == "endobj" || word == "stream" || word == "endstream" ||
               word == "xref" || word == "trailer" || word == "startxref";
    }

    // Inside a container, moves past a token that is no object, as readers do: a bare word
    // (a name's second half after a space, say) or a stray ")" or "{". The closer of an
    // enclosing container (">>" inside an array, "]" inside a dictionary), an unterminated
    // string and the words that frame objects are not passed. Says what was passed: a word
    // stands where an object was meant, a stray byte for nothing.
    enum class TSkipped { Nothing, Byte, Word };
    TSkipped SkipUnreadable() {
        if (FPos >= FText.size()) return TSkipped::Nothing;
        const unsigned char c = At(FPos);
        if (c == ')' || c == '{') {
            NoteUnreadable(FPos);
            ++FPos;
            return TSkipped::Byte;
        }
        const std::size_t end = WordEnd();
        if (end == FPos || IsFramingWord(FText.substr(FPos, end - FPos))) return TSkipped::Nothing;
        NoteUnreadable(FPos);
        FPos = end;
        return TSkipped::Word;
    }

    bool KeywordAt(const char* word, std::size_t length) const {
        if (FText.size() - FPos < length || std::memcmp(FText.data() + FPos, word, length) != 0)
            return false;
        const std::size_t after = FPos + length;
        return after == FText.size() || IsPDFWhitespace(At(after)) || IsPDFDelimiter(At(after));
    }

    TPDFObject* ReadObject() {
        if (FPos >= FText.size()) return nullptr;
        const unsigned char c = At(FPos);
        if (c == '<' && HasAfter(3) && At(FPos + 1) == '<') return ReadDictionary();
        if (c == '[' && HasAfter(1)) return ReadArray();
        if (c == 't' && KeywordAt("true", 4)) {
            FPos += 4;
            return FS.NewBoolean(true);
        }
        if (c == 'f' && KeywordAt("false", 5)) {
            FPos += 5;
            return FS.NewBoolean(false);
        }
        if (c == 'n' && KeywordAt("null", 4)) {
            FPos += 4;
            return FS.NewNull();
        }
        // A number may carry a sign, "+" as well as "-" ("/Height +1").
        if (c == '-' || c == '+' || c == '.' || IsPDFDigit(c)) return ReadNumberOrReference();
        if (c == '(' && HasAfter(1)) return ReadLiteralString();
        if (c == '<' && HasAfter(1)) return ReadHexString();
        if (c == '/' && HasAfter(1)) return ReadName();
        return nullptr;
    }

    TPDFObject* ReadDictionary() {
        if (FDepth >= TPDFStructure::MaxNestingDepth) return nullptr;
        ++FDepth;
        FPos += 2;
        TPDFDictionary* dictionary = FS.NewDictionary();
        for (;;) {
            Skip();
            if (AtDictionaryEnd()) break;
            const std::size_t keyAt = FPos;
            TPDFObject* key = ReadObject();
            auto* name = key ? key->As<TPDFName>() : nullptr;
            if (!name) {
                // Readers pass over what stands where a key belongs (a word, a number, a
                // stray byte) and go on with the entries after it.
                if (key) {
                    NoteUnreadable(keyAt);
                    continue;
                }
                if (SkipUnreadable() == TSkipped::Nothing) break;
                continue;
            }
            Skip();
            if (AtDictionaryEnd()) break;
            TPDFObject* value = ReadObject();
            if (!value) {
                // A value that cannot be read leaves its key out; the entries after it stay.
                if (SkipUnreadable() == TSkipped::Nothing) break;
                continue;
            }
            dictionary->SetEntry(name, value);
        }
        if (FText.size() - FPos >= 2 && At(FPos) == '>' && At(FPos + 1) == '>')
            FPos += 2;
        else if (FDepth == 1)
            FOuterUnclosed = true;
        --FDepth;
        return dictionary;
    }

    bool AtDictionaryEnd() const {
        return FPos >= FText.size() ||
               (FText.size() - FPos >= 2 && At(FPos) == '>' && At(FPos + 1) == '>');
    }

    TPDFObject* ReadArray() {
        if (FDepth >= TPDFStructure::MaxNestingDepth) return nullptr;
        ++FDepth;
        ++FPos;
        TPDFArray* array = FS.NewArray();
        for (;;) {
            Skip();
            TPDFObject* item = ReadObject();
            if (!item) {
                if (FPos < FText.size() && At(FPos) == ']') break;
                // A word that is no object keeps its place as null, so the items after it
                // keep their positions (a widths array, say); a stray byte is passed over.
                const TSkipped skipped = SkipUnreadable();
                if (skipped == TSkipped::Nothing) break;
                if (skipped == TSkipped::Byte) continue;
                item = FS.NewNull();
            }
            array->Add(item);
            if (array->Count() == 1 && item->Kind() == TPDFObjectKind::IndRef)
                ReserveForReferences(array);
        }
        if (FPos < FText.size() && At(FPos) == ']')
            ++FPos;
        else if (FDepth == 1)
            FOuterUnclosed = true;
        --FDepth;
        return array;
    }

    // An array that starts with a reference is usually a long list of them (the kids of a
    // page tree node, say): room for one item per "R" up to the closing bracket.
    void ReserveForReferences(TPDFArray* array) {
        std::size_t pos = FPos;
        while (pos < FText.size() && IsPDFWhitespace(At(pos))) ++pos;
        if (pos < FText.size() && At(pos) == ']') return;
        std::size_t references = 0;
        for (; pos < FText.size() && At(pos) != ']'; ++pos) {
            if (At(pos) == 'R') ++references;
        }
        array->Reserve(references);
    }

    // Reads the number text at the position (a sign only first, one "."), moving past it;
    // hasPoint tells whether it held a point.
    double ReadNumberText(bool& hasPoint, int& fractionDigits) {
        const std::size_t start = FPos;
        bool negative = false;
        hasPoint = false;
        const bool hasSign = At(FPos) == '-' || At(FPos) == '+';
        if (hasSign) {
            negative = At(FPos) == '-';
            ++FPos;
        }
        std::size_t pointPos = 0;
        while (FPos < FText.size()) {
            const unsigned char c = At(FPos);
            if (IsPDFDigit(c)) {
                ++FPos;
            } else if (c == '.' && !hasPoint) {
                hasPoint = true;
                pointPos = FPos;
                ++FPos;
            } else {
                break;
            }
        }
        const std::size_t intStart = start + (hasSign ? 1 : 0);
        const std::size_t intEnd = hasPoint ? pointPos : FPos;
        double value = IntegerPart(intStart, intEnd);
        if (hasPoint) {
            // The first nine fraction digits count; further digits are dropped, not rounded.
            std::int64_t fraction = 0;
            std::int64_t divisor = 1;
            for (std::size_t p = pointPos + 1; p < FPos && divisor < 1000000000; ++p) {
                fraction = fraction * 10 + (At(p) - '0');
                divisor *= 10;
            }
            value += static_cast<double>(fraction) / static_cast<double>(divisor);
            fractionDigits = 0;
            for (std::int64_t d = divisor; d > 1; d /= 10) ++fractionDigits;
        }
        return negative ? -value : value;
    }

    // Digits [begin, end) as an integer; exact up to the 64-bit range, the nearest double
    // beyond it (infinity past the double range), so an overlong number stays a number
    // instead of spoiling its container. Rounding to the nearest double matters: the writer
    // prints such a value's exact digits, which must read back as the same value, so saving
    // a file again never changes its numbers.
    double IntegerPart(std::size_t begin, std::size_t end) const {
        std::uint64_t exact = 0;
        for (std::size_t p = begin; p < end; ++p) {
            const unsigned digit = At(p) - '0';
            if (exact > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                double nearest = 0;
                const char* first = FText.data() + begin;
                const auto [ptr, error] = std::from_chars(first, FText.data() + end, nearest);
                return error == std::errc() ? nearest : std::numeric_limits<double>::infinity();
            }
            exact = exact * 10 + digit;
        }
        return static_cast<double>(exact);
    }

    // A reference's number: values outside the 32-bit range become -1, which names no object,
    // rather than wrapping onto a real one.
    static std::int32_t ReferenceNumber(double value) {
        if (value < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
            value > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return -1;
        return static_cast<std::int32_t>(value);
    }

    TPDFObject* ReadNumberOrReference() {
        bool hasPoint = false;
        int fractionDigits = 0;
        const double first = ReadNumberText(hasPoint, fractionDigits);
        if (!hasPoint) {
            const std::size_t afterFirst = FPos;
            Skip();
            if (FPos < FText.size() && IsPDFDigit(At(FPos))) {
                bool secondPoint = false;
                int secondDigits = 0;
                const double second = ReadNumberText(secondPoint, secondDigits);
                Skip();
                if (FPos < FText.size() && At(FPos) == 'R') {
                    ++FPos;
                    return FS.NewReference(ReferenceNumber(first), ReferenceNumber(second));
                }
            }
            FPos = afterFirst;
        }
        TPDFNumeric* number = FS.NewNumber(first);
        number->SetFractionDigits(fractionDigits);
        return number;
    }

    TPDFObject* ReadLiteralString() {
        // Find the closing parenthesis first; an unterminated string is no object.
        std::size_t pos = FPos + 1;
        int depth = 1;
        for (; pos < FText.size(); ++pos) {
            const unsigned char c = At(pos);
            if (c == '\\') {
                if (pos + 1 < FText.size()) {
                    const unsigned char next = At(pos + 1);
                    if (next == '(' || next == ')' || next == '\\') ++pos;
                }
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0) break;
            }
        }
        if (pos >= FText.size()) return nullptr;
        const TBytesView raw = FText.substr(FPos + 1, pos - FPos - 1);
        FPos = pos + 1;
        return FS.NewString(Unescape(raw), TPDFStringForm::Literal);
    }

    static TBytes Unescape(TBytesView raw) {
        // Most strings have no escape and no line end to normalise.
        if (raw.find_first_of("\\\r") == TBytesView::npos) return TBytes(raw);
        TBytes out;
        out.reserve(raw.size());
        const std::size_t n = raw.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char c = raw[i];
            if (c == '\r') {
                out += '\n';
                if (i + 1 < n && raw[i + 1] == '\n') ++i;
                continue;
            }
            if (c != '\\' || i + 1 == n) {
                out += c;
                continue;
            }
            const char e = raw[i + 1];
            if (e >= '0' && e <= '7') {
                unsigned value = 0;
                std::size_t j = i + 1;
                for (int k = 0; k < 3 && j < n && raw[j] >= '0' && raw[j] <= '7'; ++k, ++j) {
                    value = value * 8 + static_cast<unsigned>(raw[j] - '0');
                }
                out += static_cast<char>(value & 0xFF);
                i = j - 1;
                continue;
            }
            switch (e) {
            case '\n':
                break;
            case '\r':
                if (i + 2 < n && raw[i + 2] == '\n') ++i;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case '(':
            case ')':
            case '\\':
                out += e;
                break;
            default:
                out += '\\';
                out += e;
                break;
            }
            ++i;
        }
        return out;
    }

    TPDFObject* ReadHexString() {
        std::size_t end = FText.find('>', FPos + 1);
        if (end == TBytesView::npos) end = FText.size();
        const TBytesView content = FText.substr(FPos + 1, end - FPos - 1);
        FPos = end < FText.size() ? end + 1 : end;
        TBytes out;
        out.reserve(content.size() / 2 + 1);
        int high = -1;
        for (unsigned char c : content) {
            // Lower-case letters count as upper case; anything else that is not a hex
            // digit is ignored.
            const int value = PDFHexValue(c);
            if (value < 0) continue;
            if (high < 0) {
                high = value;
            } else {
                out += static_cast<char>(high * 16 + value);
                high = -1;
            }
        }
        if (high >= 0) out += static_cast<char>(high * 16);
        return FS.NewString(std::move(out), TPDFStringForm::Hex);
    }

    TPDFObject* ReadName() {
        std::size_t end = FPos + 1;
        while (end < FText.size() && !IsPDFWhitespace(At(end)) && !IsPDFDelimiter(At(end))) ++end;
        const TBytesView raw = FText.substr(FPos + 1, end - FPos - 1);
        FPos = end;
        // Most names have no "#" escape and are taken as they stand.
        if (raw.find('#') == TBytesView::npos) return FS.NewName(TBytes(raw));
        TBytes value;
        value.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '#' && i + 2 < raw.size()) {
                const int high = PDFHexValue(static_cast<unsigned char>(raw[i + 1]));
                const int low = PDFHexValue(static_cast<unsigned char>(raw[i + 2]));
                if (high >= 0 && low >= 0) {
                    value += static_cast<char>(high * 16 + low);
                    i += 2;
                    continue;
                }
            }
            value += raw[i];
        }
        return FS.NewName(std::move(value));
    }

    TPDFStructure& FS;
    TBytesView FText;
    std::size_t FPos = 0;
    int FDepth = 0;
    std::size_t FUnreadable = 0;
    std::size_t FFirstUnreadable = 0;
    bool FOuterUnclosed = false;
};

} // namespace

TPDFParseResult TPDFStructure::ParseObject(TBytesView text) {
    try {
        return TPDFParser(*this, text).Run();
    } catch (const std::bad_alloc&) {
        // Running out of memory, or an error of the system, says nothing about the text: it
        // is no null object, and the caller hears of it.
        throw;
    } catch (const EVellixSystemError&) {
        throw;
    } catch (const std::system_error&) {
        throw;
    } catch (...) {
        // Any other failure reads as no object, and says so.
        return {NewNull(), 0, 1, 0};
    }
}

} // namespace vellix
