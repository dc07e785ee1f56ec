#include "core/EncryptionChoice.h"

#include "Vellix0816.h"

#include <array>

namespace sealdoc {

namespace {

constexpr std::array<std::pair<TEncryptionLevel, std::string_view>, 4> KLevelNames = {{
    {TEncryptionLevel::RC4_40, "rc4-40"},
    {TEncryptionLevel::RC4_128, "rc4-128"},
    {TEncryptionLevel::AES_128, "aes-128"},
    {TEncryptionLevel::AES_256, "aes-256"},
}};

bool* SwitchOf(TPermissions& permissions, std::string_view word) {
    if (word == "print") return &permissions.Print;
    if (word == "print-high") return &permissions.HighQualityPrint;
    if (word == "copy") return &permissions.Copy;
    if (word == "modify") return &permissions.Modify;
    if (word == "annotate") return &permissions.Annotate;
    if (word == "fill-forms") return &permissions.FillForms;
    if (word == "accessibility") return &permissions.Accessibility;
    if (word == "assemble") return &permissions.Assemble;
    return nullptr;
}

} // namespace

std::string_view LevelName(TEncryptionLevel level) {
    if (level == TEncryptionLevel::AES_256_R5) return "aes-256-r5";
    for (const auto& [value, name] : KLevelNames)
        if (value == level) return name;
    return "unknown";
}

std::string_view LevelCaption(TEncryptionLevel level) {
    switch (level) {
    case TEncryptionLevel::RC4_40:
        return "40-bit RC4";
    case TEncryptionLevel::RC4_128:
        return "128-bit RC4";
    case TEncryptionLevel::AES_128:
        return "128-bit AES";
    case TEncryptionLevel::AES_256_R5:
        return "256-bit AES (revision 5)";
    case TEncryptionLevel::AES_256:
        return "256-bit AES";
    }
    return "unknown";
}

bool LevelIsKnown(TEncryptionLevel level) {
    switch (level) {
    case TEncryptionLevel::RC4_40:
    case TEncryptionLevel::RC4_128:
    case TEncryptionLevel::AES_128:
    case TEncryptionLevel::AES_256_R5:
    case TEncryptionLevel::AES_256:
        return true;
    }
    return false;
}

bool LevelHasEightBitPasswords(TEncryptionLevel level) {
    return level != TEncryptionLevel::AES_256 && level != TEncryptionLevel::AES_256_R5;
}

std::optional<TEncryptionLevel> LevelFromName(std::string_view name) {
    for (const auto& [value, text] : KLevelNames)
        if (text == name) return value;
    return std::nullopt;
}

std::int32_t PermissionValue(const TPermissions& permissions) {
    return vellix::TVellix::MakePermissions(permissions.Print, permissions.Copy, permissions.Modify,
                                            permissions.Annotate, permissions.FillForms,
                                            permissions.Accessibility, permissions.Assemble,
                                            permissions.Print && permissions.HighQualityPrint);
}

TPermissions PermissionsOfValue(std::int32_t value) {
    using vellix::TVellix;
    using vellix::TVellixPermission;
    TPermissions result;
    result.Print = TVellix::Grants(value, TVellixPermission::Print);
    result.Copy = TVellix::Grants(value, TVellixPermission::Copy);
    result.Modify = TVellix::Grants(value, TVellixPermission::Modify);
    result.Annotate = TVellix::Grants(value, TVellixPermission::Annotate);
    result.FillForms = TVellix::Grants(value, TVellixPermission::FillForms);
    result.Accessibility = TVellix::Grants(value, TVellixPermission::Accessibility);
    result.Assemble = TVellix::Grants(value, TVellixPermission::Assemble);
    result.HighQualityPrint = TVellix::Grants(value, TVellixPermission::HighQualityPrint);
    return result;
}

TPermissions PermissionsOfWord(std::int32_t p, std::int32_t revision) {
    return PermissionsOfValue(vellix::TVellix::PermissionsOfWord(p, revision));
}

TPermissions EffectivePermissions(const TPermissions& asked, TEncryptionLevel level) {
    return PermissionsOfValue(vellix::TVellix::EffectivePermissions(PermissionValue(asked), level));
}

bool PermissionByWord(const TPermissions& permissions, std::string_view word) {
    TPermissions copy = permissions;
    const bool* value = SwitchOf(copy, word);
    return value != nullptr && *value;
}

bool SetPermissionByWord(TPermissions& permissions, std::string_view word) {
    bool* value = SwitchOf(permissions, word);
    if (value == nullptr) return false;
    *value = true;
    return true;
}

} // namespace sealdoc
