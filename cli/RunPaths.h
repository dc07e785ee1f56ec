// The paths a run of sealdoc-cli encrypt is given, checked before any work: the output
// folder, the sources (each file once, however it is spelled) and the report's folder.
#pragma once

#include "core/FileIntake.h"

#include <optional>
#include <set>
#include <string>

namespace sealdoc::cli {

// Why the output folder cannot be used, in the system's words ("cannot be used: permission
// denied"), or nothing; a missing folder is no problem (it is made), nor one whose parents
// are missing.
std::optional<std::string> OutputFolderProblem(const std::string& folder);

// Adds a source unless it is already listed under any spelling ("in/a.pdf", "./in/a.pdf"):
// two spellings of one file are one source, not two that want one output. False when it was
// listed already.
bool TakeSource(TIntakeList& intake, std::set<std::string>& identities, const std::string& path);

// Makes the folder a report is written into, as -o makes the output folder; the reason when
// it cannot be made.
std::optional<std::string> MakeReportFolder(const std::string& report);

} // namespace sealdoc::cli
