// Which files a run takes: the admission test, the list without duplicates, and the PDF
// files of a folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vellix {
class TVellix;
}

namespace sealdoc {

// The refusal texts, each naming the file.
std::string AlreadyEncryptedText(std::string_view path);
std::string NotReadableText(std::string_view path);

// Why a path cannot be loaded at all (missing, a folder, not a regular file, a name that is
// not UTF-8), or nothing.
std::optional<std::string> SourceFileProblem(std::string_view path);

// Loads the file into the facade without a password, the way a run opens it, and returns
// why it cannot be encrypted: missing, not a file, not readable as a PDF, or already
// encrypted (whether it needs a password or opens without one). Nothing when it is loaded
// and unencrypted; the loaded document is then the facade's current one. When given,
// *encrypted tells whether the reason is that the file is already encrypted.
std::optional<std::string> LoadForEncryption(vellix::TVellix& facade, std::string_view path,
                                             bool* encrypted = nullptr);

// What LoadSource found of a source besides its refusal.
struct TLoadedSource {
    bool Encrypted = false; // the source is encrypted, whether it was refused or not
    // For an encrypted source the given password opened as its owner: the level it was
    // protected with ("rc4-40", see ProtectionName). The facade holds it still encrypted;
    // RemoveEncryption takes the encryption away.
    std::string ProtectionBefore;
};

// LoadForEncryption with the password of protected sources: an encrypted source that
// sourcePassword opens as its owner is loaded (and not refused); one it opens only
// for reading (as its user password, the empty one included) is refused, as changing its
// protection needs its owner's authority; one it does not open is refused with that reason.
// The password is tried as given, then without the spaces and control characters at its ends
// that the run trims from the passwords it encrypts with. Without a password, an encrypted
// source is refused as LoadForEncryption refuses it.
std::optional<std::string> LoadSource(vellix::TVellix& facade, std::string_view path,
                                      const std::optional<std::u16string>& sourcePassword,
                                      TLoadedSource& loaded);

// The refusals of an encrypted source that the password of protected files does not open,
// or opens only for reading.
std::string SourcePasswordRefusedText(std::string_view path);
std::string OwnerPasswordNeededText(std::string_view path);

struct TAdmission {
    bool Admitted = false;
    std::int32_t Pages = 0;
    std::uint64_t Size = 0;       // bytes
    std::string Reason;           // why it was refused
    std::string ProtectionBefore; // the level of a protected file admitted with its password
};

// The admission test of one file: it opens without a password and is not encrypted, or, with
// the password of protected files, is a protected file that password opens as its owner
// (ProtectionBefore then names its level). Uses a facade of its own, released before returning.
TAdmission AdmitFile(std::string_view path,
                     const std::optional<std::u16string>& sourcePassword = std::nullopt);

// The listed files in order, each at most once. Paths are compared character for character:
// no case folding and no normalisation, so "a.pdf" and "./a.pdf" are two entries.
class TIntakeList {
public:
    // False, and nothing changes, when the path is listed already.
    bool Add(std::string path);
    bool Contains(const std::string& path) const { return FIndex.count(path) != 0; }
    bool Remove(const std::string& path);
    void Clear();
    const std::vector<std::string>& Paths() const { return FPaths; }

private:
    std::vector<std::string> FPaths;
    std::unordered_set<std::string> FIndex;
};

struct TFolderListing {
    std::vector<std::string> Files; // folder + separator + name, in listing order
    // For each file, the path of its folder below the listed folder ("2024/jan"; "" for the
    // listed folder itself), with the system's separator ("2024\jan" on Windows).
    std::vector<std::string> Subfolders;
    std::vector<std::string> Problems; // folders that could not be read, with the reason
};

// The files of a folder whose names match "*.pdf" (any letter case; hidden files included;
// folders are not taken), sorted by name. With recursive, each subfolder's complete listing
// follows, subfolders sorted by name, depth first. Subfolders whose names begin with "." are
// never entered, nor are links to folders, and no folder is listed twice.
TFolderListing ListFolder(const std::string& folder, bool recursive);

} // namespace sealdoc
