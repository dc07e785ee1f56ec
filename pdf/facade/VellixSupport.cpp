#include "pdf/facade/VellixSupport.h"

#include "pdf/objects/VellixFilePublishing.h"
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixCipher.h"

namespace vellix {

namespace {
constexpr std::size_t KAes256KeySize = 32;
}

static_assert(ShortestAes256Seal == 2 * AESBlockSize);

std::optional<std::string> ConvertUtf16ToUtf8(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

std::optional<std::u16string> ConvertUtf8ToUtf16(std::string_view text) {
    return Utf8ToUtf16(text);
}

std::string SealWithAes256(std::string_view key, std::string_view plain) {
    if (key.size() != KAes256KeySize) return {};
    return AESEncryptWithIV(key, plain);
}

std::string OpenAes256Seal(std::string_view key, std::string_view sealed) {
    if (key.size() != KAes256KeySize) return {};
    return AESDecryptWithIV(key, sealed);
}

std::string FollowFileLinks(std::string path) {
    return FollowLinks(std::move(path));
}

TVellixTemporaryFile CreateHiddenTemporary(const std::string& target, unsigned mode) {
    const auto [folder, name] = SplitPath(target);
    TTemporaryFile made = CreateTemporaryBeside(folder, name, mode);
    return {made.Fd, std::move(made.Name), made.Error};
}

int PublishFile(const std::string& temporary, const std::string& target) {
    return PublishTemporary(temporary, target);
}

} // namespace vellix
