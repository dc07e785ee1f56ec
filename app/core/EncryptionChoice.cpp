#include "app/core/EncryptionChoice.h"

#include "pdf/facade/Vellix0816.h"

#include <array>

namespace sealdoc {

namespace {

constexpr std::array<std::pair<TEncryptionLevel, std::string_view>, 4> LevelNames = {{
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
    for (const auto& [value, name] : LevelNames)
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

bool LevelHasEightBitPasswords(TEncryptionLevel level) {
    return level != TEncryptionLevel::AES_256 && level != TEncryptionLevel::AES_256_R5;
}

std::optional<TEncryptionLevel> LevelFromName(std::string_view name) {
    for (const auto& [value, text] : LevelNames)
        if (text == name) return value;
    return std::nullopt;
}

std::int32_t PermissionValue(const TPermissions& permissions) {
    return vellix::TVellix::MakePermissions(permissions.Print, permissions.Copy, permissions.Modify,
                                            permissions.Annotate, permissions.FillForms,
                                            permissions.Accessibility, permissions.Assemble,
                                            permissions.Print && permissions.HighQualityPrint);
}

TPermissions PermissionsOfWord(std::int32_t p, std::int32_t revision) {
    // Bit positions of ISO 32000-1, table 22, counted from 1.
    const auto bit = [p](int position) {
        return (static_cast<std::uint32_t>(p) >> (position - 1) & 1u) != 0;
    };
    TPermissions result;
    result.Print = bit(3);
    result.Modify = bit(4);
    result.Copy = bit(5);
    result.Annotate = bit(6);
    if (revision <= 2) {
        result.FillForms = result.Annotate;
        result.Accessibility = result.Copy;
        result.Assemble = result.Modify;
        result.HighQualityPrint = result.Print;
    } else {
        result.FillForms = bit(9);
        result.Accessibility = bit(10);
        result.Assemble = bit(11);
        result.HighQualityPrint = result.Print && bit(12);
    }
    return result;
}

TPermissions EffectivePermissions(const TPermissions& asked, TEncryptionLevel level) {
    TPermissions result = asked;
    result.HighQualityPrint = asked.Print && asked.HighQualityPrint;
    if (level == TEncryptionLevel::RC4_40) {
        result.FillForms = asked.Annotate;
        result.Accessibility = asked.Copy;
        result.Assemble = asked.Modify;
        result.HighQualityPrint = asked.Print;
    }
    return result;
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
