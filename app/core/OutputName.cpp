#include "app/core/OutputName.h"

#include "app/core/UserText.h"

namespace sealdoc {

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
    std::string name =
        naming.Place == TOutputPlace::ChosenFolder ? naming.Folder : SourceFolderOf(source);
    name += PathSeparator;
    name += TrimUserText(naming.Prefix);
    name += BaseNameOf(source);
    name += TrimUserText(naming.Suffix);
    name += ".pdf";
    return name;
}

} // namespace sealdoc
