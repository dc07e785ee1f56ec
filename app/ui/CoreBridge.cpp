/*
 * Hands a QString's UTF-16 contents to TrimUserText as a view and returns the trimmed text as a
 * QString.
 */
#include "ui/CoreBridge.h"

#include "util/UserText.h"

namespace sealdoc {

QString TrimmedText(const QString& text) {
    const std::u16string trimmed = TrimUserText(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    return QString::fromStdU16String(trimmed);
}

} // namespace sealdoc
