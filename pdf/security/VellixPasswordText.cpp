#include "pdf/security/VellixPasswordText.h"

#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixPdfDocEncoding.h"
#include "pdf/security/VellixCodePage.h"
#include "pdf/security/VellixDigest.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixEncryption.h"
#include "pdf/security/VellixKeys.h"
#include "pdf/security/VellixLevels.h"
#include "pdf/security/VellixSaslPrep.h"

#include <algorithm>

namespace vellix {

namespace {

constexpr char16_t KReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The length in UTF-16 units of the character at position i: 2 for a surrogate pair.
std::size_t CharacterLength(std::u16string_view text, std::size_t i) {
    return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
}

// Every level but AES-256 stores 8-bit text; so does RC4 of other key lengths, only read.
bool HasEightBitPasswords(TPDFStrength strength) {
    const TPDFLevel* level = PDFLevelOf(strength);
    return !level || level->PasswordForm == TPDFPasswordForm::PdfDocEncoding;
}

// The PDFDocEncoding bytes of a password, or the position of the first character without a
// byte there (a lone surrogate has none either).
std::optional<TBytes> PdfDocEncodingPassword(std::u16string_view password,
                                             std::size_t* failedAt = nullptr) {
    TBytes bytes;
    bytes.reserve(password.size());
    for (std::size_t i = 0; i < password.size(); ++i) {
        const char16_t c = password[i];
        const std::optional<std::uint8_t> byte =
            c == KReplacement || IsHighSurrogate(c) || IsLowSurrogate(c) ? std::nullopt
                                                                         : PdfDocEncodingByte(c);
        if (!byte) {
            if (failedAt) *failedAt = i;
            return std::nullopt;
        }
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

enum class TPrepResult { Prepared, Refused, BidiRefused };

// SASLprep (RFC 4013): mapping (non-ASCII spaces to space, the characters mapped to nothing
// removed), NFKC, prohibited characters and the bidirectional rule. Unassigned code points are
// let through, as for queries: a password typed with a newer character must still give the
// bytes that other readers compute.
TPrepResult SaslPrep(std::u16string_view text, std::u16string& prepared) {
    switch (SaslPrepare(text, prepared, TSaslPrepUnassigned::Allowed)) {
    case TSaslPrepResult::Prepared:
        return TPrepResult::Prepared;
    case TSaslPrepResult::BidiRefused:
        return TPrepResult::BidiRefused;
    case TSaslPrepResult::Prohibited:
    case TSaslPrepResult::Unassigned:
        break;
    }
    return TPrepResult::Refused;
}

// Where the UTF-8 of a password is cut. Readers and other writers keep exactly the first 127
// bytes, even when that ends inside a character; files of this program's earlier versions
// were cut before the last whole character, and are still opened with that form.
enum class TUtf8Cut { AtByte, AtCharacter };

// The UTF-8 of text cut to the bytes that count.
TBytes Utf8Cut(std::u16string_view text, TUtf8Cut cut = TUtf8Cut::AtByte) {
    std::optional<TBytes> utf8 = Utf16ToUtf8(text);
    if (!utf8) return {};
    TBytes bytes = std::move(*utf8);
    if (bytes.size() > MaxAES256PasswordBytes) {
        std::size_t end = MaxAES256PasswordBytes;
        if (cut == TUtf8Cut::AtCharacter) {
            while (end > 0 && (static_cast<std::uint8_t>(bytes[end]) & 0xC0) == 0x80) --end;
        }
        WipeBytes(bytes.data() + end, bytes.size() - end);
        bytes.resize(end);
    }
    return bytes;
}

void WipeText(std::u16string& text) {
    WipeBytes(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void AddCandidate(std::vector<TBytes>& candidates, TBytes bytes) {
    if (std::find(candidates.begin(), candidates.end(), bytes) == candidates.end())
        candidates.push_back(std::move(bytes));
    else
        WipeBytes(bytes.data(), bytes.size());
}

} // namespace

std::int32_t CheckPasswordForStrength(std::u16string_view password, std::int32_t strength,
                                      std::u16string* offending) {
    if (offending) offending->clear();
    const std::optional<TPDFStrength> level = StrengthOfCode(strength);
    if (!level || HasEightBitPasswords(*level)) {
        std::size_t at = 0;
        std::optional<TBytes> bytes = PdfDocEncodingPassword(password, &at);
        if (bytes) {
            WipeBytes(bytes->data(), bytes->size());
            return 0;
        }
        if (offending) *offending = password.substr(at, CharacterLength(password, at));
        return EncryptErrorPasswordCharacter;
    }
    std::u16string prepared;
    const TPrepResult result = SaslPrep(password, prepared);
    WipeText(prepared);
    if (result == TPrepResult::Prepared) return 0;
    if (result == TPrepResult::Refused && offending) {
        // The first character that is refused on its own names the problem.
        for (std::size_t i = 0; i < password.size(); i += CharacterLength(password, i)) {
            const std::u16string_view character = password.substr(i, CharacterLength(password, i));
            if (SaslPrep(character, prepared) == TPrepResult::Refused ||
                (character.size() == 1 &&
                 (IsHighSurrogate(character[0]) || IsLowSurrogate(character[0])))) {
                *offending = std::u16string(character);
                WipeText(prepared);
                break;
            }
            WipeText(prepared);
        }
    }
    return EncryptErrorPasswordProhibited;
}

std::optional<TBytes> PasswordBytesForWriting(std::u16string_view password, TPDFStrength strength) {
    if (HasEightBitPasswords(strength)) return PdfDocEncodingPassword(password);
    std::u16string prepared;
    if (SaslPrep(password, prepared) != TPrepResult::Prepared) return std::nullopt;
    TBytes bytes = Utf8Cut(prepared);
    WipeText(prepared);
    return bytes;
}

std::vector<TBytes> PasswordCandidates(std::u16string_view password, bool aes256) {
    std::vector<TBytes> candidates;
    if (aes256) {
        std::u16string prepared;
        // Each form cut at byte 127, then at the last whole character before it (duplicates
        // go, so a password of 127 bytes or fewer costs no second try).
        const auto addBothCuts = [&candidates](std::u16string_view text) {
            AddCandidate(candidates, Utf8Cut(text, TUtf8Cut::AtByte));
            AddCandidate(candidates, Utf8Cut(text, TUtf8Cut::AtCharacter));
        };
        if (SaslPrep(password, prepared) == TPrepResult::Prepared) addBothCuts(prepared);
        WipeText(prepared);
        // Writers that took the password as typed, and text with a lone surrogate (its UTF-8
        // has U+FFFD there, as any encoder writes it).
        if (Utf16ToUtf8(password)) {
            addBothCuts(password);
        } else {
            std::u16string repaired(password);
            for (std::size_t i = 0; i < repaired.size(); i += CharacterLength(repaired, i)) {
                const bool lone = CharacterLength(repaired, i) == 1 &&
                                  (IsHighSurrogate(repaired[i]) || IsLowSurrogate(repaired[i]));
                if (lone) repaired[i] = KReplacement;
            }
            addBothCuts(repaired);
            WipeText(repaired);
        }
        TBytes legacy = Utf16ToWindows1252(password);
        if (legacy.size() > MaxAES256PasswordBytes) legacy.resize(MaxAES256PasswordBytes);
        AddCandidate(candidates, std::move(legacy));
        return candidates;
    }
    if (std::optional<TBytes> standard = PdfDocEncodingPassword(password))
        AddCandidate(candidates, std::move(*standard));
    // Files whose writers took the Windows-1252 code page (as this program once did) differ
    // from PDFDocEncoding for "€" and the other characters of 0x80 to 0x9F.
    AddCandidate(candidates, Utf16ToWindows1252(password));
    return candidates;
}

} // namespace vellix
