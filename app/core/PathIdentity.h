// The identity of paths for comparisons within one run: absolute, with links and "." and ".."
// resolved as far as the path exists, so that two spellings of one file compare equal.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace sealdoc {

// The identity of one path, resolved on its own.
std::string PathIdentity(const std::string& path);

// Identities for the many paths of a run. Resolving a path costs a look at every folder on the
// way; the files of a batch share a few folders, so each folder is resolved once, and listed
// once to learn which of its names are links.
class TPathIdentities {
public:
    std::string IdentityOf(const std::string& path);

private:
    struct TFolder {
        std::string Identity;
        // False when the folder could not be listed or did not say which entries are links:
        // each name is then looked at on its own.
        bool Listed = false;
        std::unordered_set<std::string> Links;
    };
    const TFolder& FolderOf(const std::string& folder);

    std::unordered_map<std::string, TFolder> FFolders;
};

} // namespace sealdoc
