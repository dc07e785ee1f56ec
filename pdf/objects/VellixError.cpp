/*
 * Builds the system exception from an error number and its system reason, first letter lowered.
 */
#include "pdf/objects/VellixError.h"

#include <system_error>

namespace vellix {

std::string SystemReason(int code) {
    if (code == 0) return "the name cannot be a file name";
    std::string reason = std::generic_category().message(code);
    // Only an ASCII capital first letter changes.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return reason;
}

EVellixSystemError::EVellixSystemError(int code)
    : std::runtime_error(SystemReason(code)), FCode(code) {}

} // namespace vellix
