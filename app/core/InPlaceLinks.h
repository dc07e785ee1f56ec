// Sources that cannot be encrypted in place because of links. A save writes a new file and
// renames it over the output name: a symbolic link there is replaced by the encrypted file
// while the document it led to stays in clear, and a file with several names (hard links)
// gets a new file under one name while the other names keep the old text.
#pragma once

#include <optional>
#include <string>

namespace sealdoc {

// Why the source cannot be replaced through the output name that resolves to it: the source
// is a symbolic link, the output name is a symbolic link to it, or the file has more than
// one name. `document` is the source's resolved path, named in the message. Nothing when the
// output name is the file's only name.
std::optional<std::string> InPlaceLinkProblem(const std::string& source, const std::string& output,
                                              const std::string& document);

} // namespace sealdoc
