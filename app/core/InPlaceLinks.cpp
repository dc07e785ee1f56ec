/*
 * Checks whether encrypting a source in place would leave its text in clear through a link, and
 * returns the message or nothing. It checks three things in order and reports the first problem it
 * finds. First, whether the source itself is a symbolic link. Then, whether a distinct output name
 * is a link. Last, the source's count of names.
 */
#include "core/InPlaceLinks.h"

#include "platform/FileSystem.h"
#include "util/UserText.h"

namespace sealdoc {

std::optional<std::string> InPlaceLinkProblem(const std::string& source, const std::string& output,
                                              const std::string& document) {
    const std::string head = "Document " + Quoted(source) + " was not encrypted: ";
    const TPathFacts status = PathFactsOf(source, false);
    if (status.Kind == TPathKind::Missing) return std::nullopt; // the load reports it
    if (status.Kind == TPathKind::Link) {
        return head + "it is a symbolic link to " + Quoted(document) +
               ", and encrypting it in place would replace the link with the encrypted copy and "
               "leave " +
               Quoted(document) + " in clear. Name the file itself, or write the output elsewhere.";
    }
    const std::uint64_t names = status.Names;
    // The output is checked only when its name differs from the source, because a source that is
    // itself a link was refused above.
    if (output != source && PathFactsOf(output, false).Kind == TPathKind::Link) {
        return head + "its output " + Quoted(output) +
               " is a symbolic link to it, and writing the output would replace the link and "
               "leave the document in clear. Write the output elsewhere.";
    }
    // Only a count above one is refused, so both 0 and 1 pass.
    if (names > 1) {
        return head + "it has " + std::to_string(names) +
               " names (hard links), and encrypting it in place would give the encrypted copy to "
               "this name only: the other names would keep the document in clear. Write the "
               "output elsewhere, or remove the other names first.";
    }
    return std::nullopt;
}

} // namespace sealdoc
