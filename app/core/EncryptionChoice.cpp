#include "core/EncryptionChoice.h"

#include "Vellix0816.h"

namespace sealdoc {

namespace {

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
    const TLevelDescriptor* descriptor = FindLevel(level);
    return descriptor ? descriptor->Name : "unknown";
}

std::string_view LevelCaption(TEncryptionLevel level) {
    const TLevelDescriptor* descriptor = FindLevel(level);
    return descriptor ? descriptor->Caption : "unknown";
}

bool LevelIsKnown(TEncryptionLevel level) {
    return FindLevel(level) != nullptr;
}

bool LevelHasEightBitPasswords(TEncryptionLevel level) {
    const TLevelDescriptor* descriptor = FindLevel(level);
    return descriptor && descriptor->HasEightBitPasswords();
}

std::optional<TEncryptionLevel> LevelFromName(std::string_view name) {
    const TLevelDescriptor* descriptor = LevelByName(name);
    if (!descriptor) return std::nullopt;
    return descriptor->Level;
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
