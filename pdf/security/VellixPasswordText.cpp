#include "pdf/security/VellixPasswordText.h"

#include "pdf/security/VellixKeys.h"

namespace vellix {

std::int32_t CheckPasswordForStrength(std::u16string_view, std::int32_t, std::u16string*) {
    return 0;
}

std::optional<TBytes> PasswordBytesForWriting(std::u16string_view password, std::uint8_t strength) {
    return PasswordBytes(password, strength);
}

std::vector<TBytes> PasswordCandidates(std::u16string_view password, bool aes256) {
    return {PasswordBytes(password, aes256 ? 3 : 1)};
}

} // namespace vellix
