/*
 * Builds what the command line says about encryption levels from the table that EncryptionLevels
 * returns, so help, errors and warnings follow that table rather than fixed lists. LevelHelp walks
 * the offered levels strongest first. It pads each name into a fixed column and indents further
 * description lines under the first. UnknownLevelMessage lists the offered levels in table order
 * and marks the default. The advice and the RC4 warning name the level that FindLevel returns for
 * DefaultLevel.
 */
#include "LevelTexts.h"

#include <string_view>
#include <vector>

namespace sealdoc::cli {

namespace {

// The columns of the help: the level names, and their descriptions.
constexpr std::string_view KNameIndent = "                     ";
// Names are padded to this many columns so that the descriptions line up. A longer name is cut to
// this width by the resize in LevelHelp.
constexpr std::size_t KNameWidth = 9;
constexpr std::string_view KTextIndent = "                   ";

// The offered levels, strongest first.
std::vector<const TLevelDescriptor*> OfferedStrongestFirst() {
    std::vector<const TLevelDescriptor*> levels;
    for (const TLevelDescriptor& level : EncryptionLevels())
        if (level.Offered) levels.insert(levels.begin(), &level);
    return levels;
}

// "a, b and c".
std::string Enumeration(const std::vector<std::string>& words, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A separator goes before every word but the first, and before the last word it is last.
        // So {x, y, z} with " or " gives "x, y or z", a single word stands alone, and an empty
        // list gives an empty string.
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

const TLevelDescriptor& Default() {
    // The result of FindLevel is dereferenced unchecked, so this relies on DefaultLevel having an
    // entry in the table.
    return *FindLevel(DefaultLevel);
}

} // namespace

std::string LevelHelp() {
    std::string text = "  --level L        the encryption, and what a password may hold:\n";
    std::vector<std::string> eightBit;
    for (const TLevelDescriptor* level : OfferedStrongestFirst()) {
        std::string name(level->Name);
        // resize pads the name with spaces up to KNameWidth, and cuts a longer name down to that
        // width.
        name.resize(KNameWidth, ' ');
        std::string_view help = level->Help;
        text += std::string(KNameIndent) + name;
        // Each further line of the description under the first.
        for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
            text += std::string(help.substr(0, end)) + "\n" + std::string(KNameIndent) +
                    std::string(KNameWidth, ' ');
            // Continuation lines are indented by the name column plus the name width, so they
            // start under the text of the first line.
            help.remove_prefix(end + 1);
        }
        text += std::string(help) + "\n";
        if (level->HasEightBitPasswords()) eightBit.emplace_back(level->Name);
    }
    // When no offered level has 8-bit passwords, Enumeration returns an empty string and the line
    // holds only the indent and the sentence.
    text += std::string(KTextIndent) + Enumeration(eightBit, " and ") +
            " store passwords as 8-bit text\n";
    return text;
}

std::string UnknownLevelMessage() {
    std::vector<std::string> names;
    for (const TLevelDescriptor& level : EncryptionLevels()) {
        if (!level.Offered) continue;
        names.emplace_back(level.Name);
        // The mark is appended to the name itself, so the default reads, for example, "aes-256
        // (the default)" inside the enumeration.
        if (level.Level == DefaultLevel) names.back() += " (the default)";
    }
    return "--level must be " + Enumeration(names, " or ");
}

std::string AnyCharacterLevelAdvice() {
    return " " + std::string(Default().Caption) + " is --level " + std::string(Default().Name) +
           ", the default.";
}

std::string WeakLevelWarning(TEncryptionLevel level) {
    const TLevelDescriptor* descriptor = FindLevel(level);
    // An unknown level or a level that is not RC4 gives the empty string.
    if (!descriptor || !descriptor->IsRC4()) return {};
    return "--level " + std::string(descriptor->Name) +
           " is broken by today's tools: use it only for old readers that cannot open AES (" +
           std::string(Default().Name) + " is the default)";
}

} // namespace sealdoc::cli
