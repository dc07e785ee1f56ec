// The facade's permission functions: reading a P word back into switches, the way readers do.
#include "pdf/facade/Vellix0816.h"

#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixLevels.h"

namespace vellix {

namespace {

// The permission value of a switch byte (bits as in TVellixPermission).
std::int32_t PermissionValueOf(std::uint8_t switches) {
    const auto on = [switches](TVellixPermission permission) {
        return (switches & static_cast<std::uint8_t>(permission)) != 0;
    };
    return MakePermissions(on(TVellixPermission::Print), on(TVellixPermission::Copy),
                           on(TVellixPermission::Modify), on(TVellixPermission::Annotate),
                           on(TVellixPermission::FillForms), on(TVellixPermission::Accessibility),
                           on(TVellixPermission::Assemble),
                           on(TVellixPermission::Print) && on(TVellixPermission::HighQualityPrint));
}

} // namespace

std::int32_t TVellix::PermissionsOfWord(std::int32_t p, std::int32_t revision) {
    std::uint8_t firstGroup = 0;
    std::uint8_t secondGroup = 0;
    DecodePermissionWord(p, firstGroup, secondGroup);
    // The low byte of a permission value is the first group, then the second.
    auto switches = static_cast<std::uint8_t>(firstGroup | secondGroup << 4);
    if (revision <= 2) {
        const auto partner = [&switches](TVellixPermission from, TVellixPermission to) {
            if (switches & static_cast<std::uint8_t>(from))
                switches |= static_cast<std::uint8_t>(to);
            else
                switches &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(to));
        };
        partner(TVellixPermission::Print, TVellixPermission::HighQualityPrint);
        partner(TVellixPermission::Copy, TVellixPermission::Accessibility);
        partner(TVellixPermission::Modify, TVellixPermission::Assemble);
        partner(TVellixPermission::Annotate, TVellixPermission::FillForms);
    }
    return PermissionValueOf(switches);
}

std::int32_t TVellix::EffectivePermissions(std::int32_t permissions, TVellixStrength strength) {
    const auto bits = static_cast<std::uint32_t>(permissions);
    const auto code = static_cast<TPDFStrength>(strength);
    const std::int32_t word = PermissionWord(static_cast<std::uint8_t>(bits & 0x0F),
                                             static_cast<std::uint8_t>((bits >> 4) & 0x0F), code);
    // Readers read the word by the revision the level writes (40-bit RC4: revision 2).
    const TPDFLevel* level = PDFLevelOf(code);
    return PermissionsOfWord(word, level ? level->R : 3);
}

} // namespace vellix
