#include "core/PathIdentity.h"

#include "core/OutputName.h"

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace sealdoc {

namespace fs = std::filesystem;

std::string PathIdentity(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return fs::path(path).lexically_normal().string();
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) return absolute.lexically_normal().string();
    return canonical.string();
}

const TPathIdentities::TFolder& TPathIdentities::FolderOf(const std::string& folder) {
    const auto known = FFolders.find(folder);
    if (known != FFolders.end()) return known->second;
    TFolder entry;
    entry.Identity = PathIdentity(folder);
    if (DIR* listing = ::opendir(folder.c_str())) {
        entry.Listed = true;
        while (const dirent* item = ::readdir(listing)) {
            if (item->d_type == DT_LNK) entry.Links.insert(item->d_name);
            if (item->d_type == DT_UNKNOWN) entry.Listed = false;
        }
        ::closedir(listing);
    }
    return FFolders.emplace(folder, std::move(entry)).first->second;
}

std::string TPathIdentities::IdentityOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") return PathIdentity(path);
    const TFolder& folder = FolderOf(SourceFolderOf(path));
    std::string identity = folder.Identity;
    if (identity.empty() || identity.back() != '/') identity += '/';
    identity += name;
    bool link = false;
    if (folder.Listed) {
        link = folder.Links.count(name) != 0;
    } else {
        struct stat status {};
        link = ::lstat(identity.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }
    return link ? PathIdentity(identity) : identity;
}

} // namespace sealdoc
