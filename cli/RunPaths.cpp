/*
 * Classifies the output folder with PathFactsOf. A folder, or a path missing with ENOENT, is
 * usable; another existing kind is refused; and any other lookup error is reported through
 * LowerReason.
 */
#include "RunPaths.h"

#include "CliSupport.h"
#include "platform/FileSystem.h"

#include <cerrno>

namespace sealdoc::cli {

std::optional<std::string> OutputFolderProblem(const std::string& folder) {
    const TPathFacts status = PathFactsOf(folder);
    if (status.Kind != TPathKind::Missing)
        return status.Kind == TPathKind::Folder
                   ? std::nullopt
                   : std::optional<std::string>("exists and is not a folder");
    if (status.Error == ENOENT) return std::nullopt;
    return "cannot be used: " + LowerReason(status.Error);
}

} // namespace sealdoc::cli
