#include "RunPaths.h"

#include "core/PathIdentity.h"
#include "CliSupport.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace sealdoc::cli {

namespace fs = std::filesystem;

std::optional<std::string> OutputFolderProblem(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? std::nullopt
                                       : std::optional<std::string>("exists and is not a folder");
    if (errno == ENOENT) return std::nullopt;
    return "cannot be used: " + LowerReason(errno);
}

bool TakeSource(TIntakeList& intake, std::set<std::string>& identities, const std::string& path) {
    if (!identities.insert(PathIdentity(path)).second) return false;
    return intake.Add(path);
}

std::optional<std::string> MakeReportFolder(const std::string& report) {
    const std::size_t slash = report.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    std::error_code error;
    fs::create_directories(fs::path(report.substr(0, slash)), error);
    if (error) return LowerReason(error.value());
    return std::nullopt;
}

} // namespace sealdoc::cli
