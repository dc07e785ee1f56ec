#include "RunPaths.h"

#include "CliSupport.h"

#include <cerrno>
#include <sys/stat.h>

namespace sealdoc::cli {

std::optional<std::string> OutputFolderProblem(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? std::nullopt
                                       : std::optional<std::string>("exists and is not a folder");
    if (errno == ENOENT) return std::nullopt;
    return "cannot be used: " + LowerReason(errno);
}

} // namespace sealdoc::cli
