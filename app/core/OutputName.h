// Where an encrypted copy goes: folder + "/" + prefix + base name + suffix + ".pdf" (on
// Windows "\" is the separator added, and either one splits a path).
#pragma once

#include "platform/FileSystem.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace sealdoc {

enum class TOutputPlace {
    ChosenFolder, // a folder chosen for the whole run
    SourceFolder, // the folder of each source file
};

struct TOutputNaming {
    TOutputPlace Place = TOutputPlace::ChosenFolder;
    std::string Folder; // the chosen folder, used exactly as given (not trimmed)
    std::string Prefix; // trimmed where used
    std::string Suffix; // trimmed where used
    // Runs into a chosen folder that keep the layout of the folders they were given: for a
    // source found in a subfolder of a listed folder, that subfolder's path below the listed
    // folder ("2024/jan"); the output goes into the same path below Folder. Sources not
    // listed here go into Folder itself.
    std::map<std::string, std::string, std::less<>> KeptFolders;
    // The folder of each output (the chosen folder and those kept below it) is made, with its
    // parents, when the output is written and the folder is missing.
    bool MakeFolders = false;
};

// The file name part of a path (after its last separator) without its last extension (the
// last "." and what follows). A name without a dot is taken whole; ".pdf" gives "".
std::string BaseNameOf(std::string_view path);

// The folder part of a path without a trailing separator; "/" for a file in the root folder
// and "." for a bare file name, which lies in the current folder. On Windows the root keeps
// its separator ("C:\", "\\server\share\"), and "C:" is the current folder of drive C.
std::string SourceFolderOf(std::string_view path);

// The output name for a source. The extension is a lower-case ".pdf", except for a source
// named "*.pdf" in another letter case written beside itself with no prefix and no suffix:
// that output is the source's own name, so that replacing a source replaces that very file
// ("Report.PDF" stays "Report.PDF" instead of becoming a second file "Report.pdf"). With the
// folder "/" (or a chosen folder that ends in "/") the separator is doubled, which the file
// system reads as one; on Windows none is added after a separator or a bare drive ("C:"). A source
// listed in the naming's KeptFolders goes into that path below the chosen folder.
std::string ComposeOutputName(std::string_view source, const TOutputNaming& naming);

} // namespace sealdoc
