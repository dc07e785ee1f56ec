#include "core/PathIdentity.h"

#include "core/OutputName.h"
#include "platform/FileSystem.h"

#include <filesystem>
#ifndef _WIN32
#include <dirent.h>
#endif

namespace sealdoc {

namespace fs = std::filesystem;

namespace {

// Names compare as the file system compares them: on Windows without regard to letter case,
// with one kind of separator.
std::string Compared(std::string identity) {
    if constexpr (KWindowsPaths) {
        for (char& c : identity)
            if (c == '/') c = PathSeparator;
        return ComparedName(identity);
    }
    return identity;
}

} // namespace

std::string PathIdentity(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(FsPath(path), error);
    if (error) return Compared(Utf8Of(FsPath(path).lexically_normal()));
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) return Compared(Utf8Of(absolute.lexically_normal()));
    return Compared(Utf8Of(canonical));
}

const TPathIdentities::TFolder& TPathIdentities::FolderOf(const std::string& folder) {
    const auto known = FFolders.find(folder);
    if (known != FFolders.end()) return known->second;
    TFolder entry;
    entry.Identity = PathIdentity(folder);
#ifndef _WIN32
    if (DIR* listing = ::opendir(folder.c_str())) {
        entry.Listed = true;
        while (const dirent* item = ::readdir(listing)) {
            if (item->d_type == DT_LNK) entry.Links.insert(item->d_name);
            if (item->d_type == DT_UNKNOWN) entry.Listed = false;
        }
        ::closedir(listing);
    }
#endif
    return FFolders.emplace(folder, std::move(entry)).first->second;
}

std::string TPathIdentities::IdentityOf(const std::string& path) {
    const std::string name = path.substr(NameStart(path));
    if (name.empty() || name == "." || name == "..") return PathIdentity(path);
    const TFolder& folder = FolderOf(SourceFolderOf(path));
    std::string identity = folder.Identity;
    if (identity.empty() || !IsPathSeparator(identity.back())) identity += PathSeparator;
    identity += Compared(name);
    bool link = false;
    if (folder.Listed)
        link = folder.Links.count(name) != 0;
    else
        link = PathFactsOf(identity, false).Kind == TPathKind::Link;
    return link ? PathIdentity(identity) : identity;
}

} // namespace sealdoc
