#include "core/FileIntake.h"

#include "Vellix0816.h"
#include "core/EncryptionLevels.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace sealdoc {

namespace fs = std::filesystem;

namespace {

bool HasPdfExtension(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    const char* expected = ".pdf";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = tail[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != expected[i]) return false;
    }
    return true;
}

using TFolderId = std::pair<std::uint64_t, std::uint64_t>;

void ListInto(const std::string& folder, const std::string& below, bool recursive,
              std::set<TFolderId>& visited, TFolderListing& listing) {
    const TPathFacts info = PathFactsOf(folder);
    if (info.Kind != TPathKind::Folder) {
        listing.Problems.push_back("Folder " + Quoted(folder) + " could not be read.");
        return;
    }
    if (!visited.insert({info.Device, info.Inode}).second) return;

    std::error_code error;
    fs::directory_iterator it(FsPath(folder), error);
    if (error) {
        listing.Problems.push_back("Folder " + Quoted(folder) +
                                   " could not be read: " + error.message() + ".");
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> subfolders;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::string name = Utf8Of(entry.path().filename());
        std::error_code ignored;
        const bool isLink = entry.is_symlink(ignored);
        const bool isFolder = entry.is_directory(ignored);
        if (isFolder) {
            if (recursive && !isLink && !name.starts_with('.')) subfolders.push_back(name);
        } else if (HasPdfExtension(name) && entry.is_regular_file(ignored)) {
            files.push_back(name);
        }
    }
    if (error) {
        listing.Problems.push_back("Folder " + Quoted(folder) +
                                   " could not be read completely: " + error.message() + ".");
    }
    std::sort(files.begin(), files.end());
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& name : files) {
        listing.Files.push_back(JoinPath(folder, name));
        listing.Subfolders.push_back(below);
    }
    for (const std::string& name : subfolders)
        ListInto(JoinPath(folder, name), below.empty() ? name : below + PathSeparator + name,
                 recursive, visited, listing);
}

} // namespace

std::string AlreadyEncryptedText(std::string_view path) {
    return "Document " + Quoted(path) +
           " is already encrypted. Please remove pdf security first to re-encrypt.";
}

std::string NotReadableText(std::string_view path) {
    return "Document " + Quoted(path) + " could not be read as a PDF.";
}

std::optional<std::string> SourceFileProblem(std::string_view path) {
    if (!ToUtf16(path)) {
        // The PDF library takes file names as Unicode text; such a name has no such form.
        return "Document " + Quoted(ShowableText(path)) +
               " was not encrypted: its name is not valid UTF-8 text, which sealdoc needs to "
               "open and name files; rename it to encrypt it.";
    }
    // Only regular files are loaded: a device or a pipe with a ".pdf" name could block the
    // run or never end. A path that cannot be looked at says why (a folder on the way that is
    // a file, or one the user may not enter), not just that it is missing.
    const TPathFacts status = PathFactsOf(std::string(path));
    if (status.Kind == TPathKind::Missing) {
        const int error = status.Error;
        if (error == ENOENT) return "Document " + Quoted(path) + " does not exist.";
        return "Document " + Quoted(path) + " could not be opened: " + std::strerror(error) + ".";
    }
    if (status.Kind == TPathKind::Folder) return Quoted(path) + " is a folder, not a PDF document.";
    if (status.Kind != TPathKind::Regular)
        return Quoted(path) + " is not a regular file, not a PDF document.";
    // A file the user may not read is named with the system's reason before the library
    // tries it and can only say that it failed.
    if (const int error = ReadOpenError(std::string(path)); error != 0)
        return "Document " + Quoted(path) + " could not be opened: " + std::strerror(error) + ".";
    return std::nullopt;
}

std::string SourcePasswordRefusedText(std::string_view path) {
    return "Document " + Quoted(path) +
           " is encrypted, and the password of protected files does not open it.";
}

std::string OwnerPasswordNeededText(std::string_view path) {
    return "Document " + Quoted(path) +
           " opens with the password of protected files only for reading; changing its "
           "protection needs its owner password.";
}

std::optional<std::string> LoadForEncryption(vellix::TVellix& facade, std::string_view path,
                                             bool* encrypted) {
    TLoadedSource loaded;
    std::optional<std::string> refusal = LoadSource(facade, path, std::nullopt, loaded);
    if (encrypted != nullptr) *encrypted = loaded.Encrypted;
    return refusal;
}

std::optional<std::string> LoadSource(vellix::TVellix& facade, std::string_view path,
                                      const std::optional<std::u16string>& sourcePassword,
                                      TLoadedSource& loaded) {
    loaded = TLoadedSource{};
    if (std::optional<std::string> problem = SourceFileProblem(path)) return problem;
    const std::u16string name = ToUtf16(path).value_or(std::u16string());
    // A file that is not encrypted loads the same with a password or without. The password
    // is tried as given, then trimmed as this program trims the passwords it encrypts with
    // (a file it protected with "  pw\n" read from a file opens with "pw").
    bool opened = facade.LoadFromFile(name, sourcePassword ? &*sourcePassword : nullptr) != 0;
    if (!opened && sourcePassword && facade.LastErrorKind() == vellix::TVellixError::Password) {
        const std::u16string trimmed = TrimUserText(*sourcePassword);
        if (trimmed != *sourcePassword) opened = facade.LoadFromFile(name, &trimmed) != 0;
    }
    if (!opened) {
        switch (facade.LastErrorKind()) {
        case vellix::TVellixError::Password:
            loaded.Encrypted = true;
            return sourcePassword ? SourcePasswordRefusedText(path) : AlreadyEncryptedText(path);
        case vellix::TVellixError::NotReadable: {
            // The library says what was wrong and where ("no %PDF- header", "the file ends
            // inside object 41").
            const std::string why = facade.LastLoadReport().Reason;
            if (why.empty()) return NotReadableText(path);
            return "Document " + Quoted(path) + " could not be read as a PDF: " + why + ".";
        }
        default: {
            // The system's reason (a file that cannot be opened), or memory that ran out.
            const std::string why = facade.LastLoadReport().Reason;
            if (why.empty())
                return "Document " + Quoted(path) + " could not be opened for reading.";
            return "Document " + Quoted(path) + " could not be read: " + why + ".";
        }
        }
    }
    const vellix::TVellixEncryptionState state = facade.EncryptionState();
    if (state == vellix::TVellixEncryptionState::None) return std::nullopt;
    loaded.Encrypted = true;
    if (!sourcePassword || state != vellix::TVellixEncryptionState::Supported)
        return AlreadyEncryptedText(path);
    // Only the owner's authority lifts or changes a document's restrictions.
    if (facade.LastLoadReport().OpenedBy != vellix::TVellixOpenedBy::OwnerPassword)
        return OwnerPasswordNeededText(path);
    loaded.ProtectionBefore = ProtectionName(facade.EncryptionInfo());
    return std::nullopt;
}

TAdmission AdmitFile(std::string_view path, const std::optional<std::u16string>& sourcePassword) {
    TAdmission admission;
    try {
        vellix::TVellix0816 facade;
        TLoadedSource loaded;
        if (std::optional<std::string> refusal = LoadSource(facade, path, sourcePassword, loaded)) {
            admission.Reason = std::move(*refusal);
            return admission;
        }
        admission.Admitted = true;
        admission.ProtectionBefore = std::move(loaded.ProtectionBefore);
        admission.Pages = facade.PageCount();
        std::error_code error;
        const std::uintmax_t size = fs::file_size(FsPath(path), error);
        admission.Size = error ? 0 : size;
    } catch (const std::exception& e) {
        admission = TAdmission{};
        admission.Reason = "Document " + Quoted(path) + " could not be checked: " + e.what();
    }
    return admission;
}

bool TIntakeList::Add(std::string path) {
    if (!FIndex.insert(path).second) return false;
    FPaths.push_back(std::move(path));
    return true;
}

bool TIntakeList::Remove(const std::string& path) {
    if (FIndex.erase(path) == 0) return false;
    FPaths.erase(std::find(FPaths.begin(), FPaths.end(), path));
    return true;
}

void TIntakeList::Clear() {
    FPaths.clear();
    FIndex.clear();
}

TFolderListing ListFolder(const std::string& folder, bool recursive) {
    TFolderListing listing;
    std::set<TFolderId> visited;
    ListInto(folder, "", recursive, visited, listing);
    return listing;
}

} // namespace sealdoc
