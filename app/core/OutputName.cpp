#include "core/OutputName.h"

#include "util/UserText.h"

namespace sealdoc {

namespace {

// The extension of a path's file name ("" when it has none), as written.
std::string_view ExtensionOf(std::string_view path) {
    const std::size_t slash = path.rfind(PathSeparator);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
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

} // namespace

std::string BaseNameOf(std::string_view path) {
    const std::size_t slash = path.rfind(PathSeparator);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string SourceFolderOf(std::string_view path) {
    const std::size_t slash = path.rfind(PathSeparator);
    if (slash == std::string_view::npos) return ".";
    std::string_view folder = path.substr(0, slash);
    // "a//b.pdf" has the folder "a", and "/b.pdf" the root folder.
    while (!folder.empty() && folder.back() == PathSeparator) folder.remove_suffix(1);
    if (folder.empty()) return std::string(1, PathSeparator);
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
            name += PathSeparator;
            name += kept->second;
        }
    }
    name += PathSeparator;
    name += prefix;
    name += BaseNameOf(source);
    name += suffix;
    name += ownName ? extension : ".pdf";
    return name;
}

} // namespace sealdoc
