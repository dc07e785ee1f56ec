#include "core/OutputName.h"

#include "util/UserText.h"

namespace sealdoc {

namespace {

// The extension of a path's file name ("" when it has none), as written.
std::string_view ExtensionOf(std::string_view path) {
    const std::string_view name = path.substr(NameStart(path));
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool IsPdfExtension(std::string_view extension) {
    constexpr std::string_view Pdf = ".pdf";
    if (extension.size() != Pdf.size()) return false;
    for (std::size_t i = 0; i < Pdf.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Pdf[i]) return false;
    }
    return true;
}

// Adds the separator between a folder and what goes below it. Windows reads a doubled one
// as a path's start ("\\server") and "C:\x" as another folder than "C:x": none is added after a
// separator or a bare drive there.
void AddSeparator(std::string& path) {
    if constexpr (KWindowsPaths) {
        if (!path.empty() && (IsPathSeparator(path.back()) ||
                              (path.back() == ':' && RootLength(path) == path.size())))
            return;
    }
    path += PathSeparator;
}

} // namespace

std::string BaseNameOf(std::string_view path) {
    std::string_view name = path.substr(NameStart(path));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string SourceFolderOf(std::string_view path) {
    const std::size_t slash = LastSeparator(path);
    const std::size_t root = RootLength(path);
    if (slash == std::string_view::npos && root == 0) return ".";
    // "a//b.pdf" has the folder "a", and "/b.pdf" the root folder ("C:\b.pdf" "C:\", and
    // "C:b.pdf" "C:").
    if (slash == std::string_view::npos || slash < root) return std::string(path.substr(0, root));
    std::string_view folder = path.substr(0, slash);
    while (!folder.empty() && IsPathSeparator(folder.back())) folder.remove_suffix(1);
    if (folder.size() < root) return std::string(path.substr(0, root));
    return std::string(folder);
}

std::string ComposeOutputName(std::string_view source, const TOutputNaming& naming) {
    const std::string prefix = TrimUserText(naming.Prefix);
    const std::string suffix = TrimUserText(naming.Suffix);
    const std::string_view extension = ExtensionOf(source);
    const bool ownName = naming.Place == TOutputPlace::SourceFolder && prefix.empty() &&
                         suffix.empty() && IsPdfExtension(extension);
    std::string name =
        naming.Place == TOutputPlace::ChosenFolder ? naming.Folder : SourceFolderOf(source);
    if (naming.Place == TOutputPlace::ChosenFolder) {
        const auto kept = naming.KeptFolders.find(source);
        if (kept != naming.KeptFolders.end() && !kept->second.empty()) {
            AddSeparator(name);
            name += kept->second;
        }
    }
    AddSeparator(name);
    name += prefix;
    name += BaseNameOf(source);
    name += suffix;
    name += ownName ? extension : ".pdf";
    return name;
}

} // namespace sealdoc
