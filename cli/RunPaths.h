// The output folder a run of sealdoc-cli encrypt is given, checked while its options are read.
#pragma once

#include <optional>
#include <string>

namespace sealdoc::cli {

// Why the output folder cannot be used, in the system's words ("cannot be used: permission
// denied"), or nothing; a missing folder is no problem (it is made), nor one whose parents
// are missing.
std::optional<std::string> OutputFolderProblem(const std::string& folder);

} // namespace sealdoc::cli
