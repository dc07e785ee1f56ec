// sealdoc-cli info: what a PDF file is, as the library reads it.
#include "CliSupport.h"
#include "Commands.h"
#include "PasswordInput.h"
#include "core/DocumentFacts.h"
#include "core/JsonWriter.h"
#include "util/UserText.h"

#include <cstdio>

namespace sealdoc::cli {

namespace {

using vellix::TVellixEncryptionState;

// The options info accepts, as ParseArguments reads them; help can also be given as -h. RunInfo
// rejects giving both password options.
constexpr TOptionSpec KInfoOptions[] = {
    {"password", 0, true, true},
    {"password-file", 0, true, false},
    {"json", 0, false, false},
    {"help", 'h', false, false},
};

// Walks PermissionWords in their order and keeps each word PermissionByWord reports as granted,
// joined by ", ". For example, if print and copy are the granted ones and print comes first in
// PermissionWords, the result is "print, copy". When nothing is granted the result is "none", so
// the Permissions line never ends blank.
std::string PermissionList(const TPermissions& permissions) {
    std::string list;
    for (const std::string_view word : PermissionWords) {
        if (!PermissionByWord(permissions, word)) continue;
        // The separator goes only between words, never before the first.
        if (!list.empty()) list += ", ";
        list += word;
    }
    return list.empty() ? "none" : list;
}

// Three cases. None and Unsupported return a fixed phrase without reading the cipher fields. Every
// other state gives, for a cipher "C" with revision 6, key length 256 and V 5, "C, revision 6,
// 256-bit key, V 5".
std::string EncryptionLine(const TDocumentFacts& facts) {
    if (facts.EncryptionState == TVellixEncryptionState::None) return "none";
    if (facts.EncryptionState == TVellixEncryptionState::Unsupported)
        return "yes, with a security handler that cannot be used";
    std::string line = facts.Cipher + ", revision " + std::to_string(facts.Revision) + ", " +
                       std::to_string(facts.KeyLength) + "-bit key, V " + std::to_string(facts.V);
    // Added only when metadata is left in clear, so the common line stays short.
    if (!facts.EncryptMetadata) line += ", metadata not encrypted";
    return line;
}

void AddText(std::string& out, std::string_view label, std::string_view value) {
    out += "  ";
    out += label;
    // Pads each label to 13 columns, and gives one space to a label of 13 characters or more.
    // "Pages:" (6) gets 7 spaces, "Encryption:" (11) gets 2, and "PDF version:", "Permissions:"
    // and "Opened with:" (12 each) get 1, so every value shown starts in the same column.
    out.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
    // Only the value goes through TerminalText, since the labels are literals of this file.
    out += TerminalText(value);
    out += '\n';
}

// Which password opened an encrypted document, in words and as the JSON report says it.
std::pair<std::string, std::string> OpenedByTexts(vellix::TVellixOpenedBy openedBy) {
    // NotEncrypted, and any value outside the four cases, falls through to an empty pair. Callers
    // test that emptiness to leave out the text line or the JSON key.
    switch (openedBy) {
    case vellix::TVellixOpenedBy::EmptyPassword:
        return {"the empty user password", "empty"};
    case vellix::TVellixOpenedBy::UserPassword:
        return {"the user password", "user"};
    case vellix::TVellixOpenedBy::OwnerPassword:
        return {"the owner password", "owner"};
    case vellix::TVellixOpenedBy::NotEncrypted:
        break;
    }
    return {};
}

// The Encryption line, and the Permissions line of an encryption the library reads, with the
// password that opened it.
void AddEncryptionText(std::string& out, const TDocumentFacts& facts) {
    AddText(out, "Encryption:", EncryptionLine(facts));
    // The Permissions line appears only for a supported handler. With None or Unsupported, the
    // Encryption line stands alone.
    if (facts.EncryptionState == TVellixEncryptionState::Supported)
        AddText(out, "Permissions:", PermissionList(facts.Permissions));
    // Checked whatever the encryption state, so an Opened with line appears whenever the library
    // reports a password that opened the document.
    if (const std::string words = OpenedByTexts(facts.OpenedBy).first; !words.empty())
        AddText(out, "Opened with:", words);
}

void AddJsonEncryption(TJsonWriter& json, const TDocumentFacts& facts) {
    json.Key("encrypted");
    // True for both Supported and Unsupported, so a reader must look at "supported" inside
    // "encryption" before using its fields.
    json.Bool(facts.EncryptionState != TVellixEncryptionState::None);
    json.Key("encryption");
    // "encryption" is always present, null when the file is not encrypted, so every record has the
    // same keys.
    if (facts.EncryptionState == TVellixEncryptionState::None) {
        json.Null();
    } else {
        json.BeginObject();
        json.Key("supported");
        json.Bool(facts.EncryptionState == TVellixEncryptionState::Supported);
        json.Key("v");
        json.Number(static_cast<std::int64_t>(facts.V));
        json.Key("revision");
        json.Number(static_cast<std::int64_t>(facts.Revision));
        json.Key("key_length");
        json.Number(static_cast<std::int64_t>(facts.KeyLength));
        json.Key("cipher");
        json.String(facts.Cipher);
        // P goes out as the signed number the facts hold, next to the decoded switches.
        json.Key("p");
        json.Number(static_cast<std::int64_t>(facts.P));
        json.Key("encrypt_metadata");
        json.Bool(facts.EncryptMetadata);
        json.Key("permissions");
        json.BeginObject();
        // Unlike the text form, which lists only granted words, the JSON gives every word of
        // PermissionWords with true or false.
        for (const std::string_view word : PermissionWords) {
            json.Key(word);
            json.Bool(PermissionByWord(facts.Permissions, word));
        }
        json.EndObject();
        if (const std::string word = OpenedByTexts(facts.OpenedBy).second; !word.empty()) {
            json.Key("opened_with");
            json.String(word);
        }
        json.EndObject();
    }
}

void AddJson(TJsonWriter& json, const std::string& path, const TDocumentFacts& facts) {
    json.BeginObject();
    json.Key("file");
    json.String(path);
    json.Key("loaded");
    json.Bool(facts.Loaded);
    // A file that did not load gets only file, loaded and reason. The encryption part is added
    // only when the reason is a missing password, since such a file still shows its encryption.
    // The EndObject before the early return keeps the "files" array well formed.
    if (!facts.Loaded) {
        json.Key("reason");
        json.String(facts.Reason);
        if (facts.NeedsPassword) {
            json.Key("needs_password");
            json.Bool(true);
            AddJsonEncryption(json, facts);
        }
        json.EndObject();
        return;
    }
    json.Key("version");
    json.String(facts.Version);
    json.Key("pages");
    json.Number(static_cast<std::int64_t>(facts.Pages));
    AddJsonEncryption(json, facts);
    json.Key("creator");
    json.String(facts.Creator);
    json.Key("producer");
    json.String(facts.Producer);
    json.EndObject();
}

} // namespace

int RunInfo(int argc, char** argv, int first) {
    const TParsedArguments args = ParseArguments(argc, argv, first, KInfoOptions);
    if (args.Has("help")) return WriteHelp(InfoHelp);
    // Checked after help, so "info --help" works without naming a file.
    if (args.Positionals.empty()) throw EUsageError("name at least one PDF file");
    if (args.Has("password") && args.Has("password-file"))
        throw EUsageError("give the password once: --password or --password-file");
    // The two options are exclusive, so at most one of the assignments below runs. The password is
    // read once, before any file, and the same one is tried on every file.
    std::optional<std::u16string> password;
    if (const std::string* text = args.Value("password"))
        password = TPasswordReader::FromText(*text, "the password");
    if (const std::string* file = args.Value("password-file"))
        password = TPasswordReader().FromFile(*file);
    const bool asJson = args.Has("json");

    bool allRead = true;
    TJsonWriter json;
    json.BeginObject();
    json.Key("files");
    json.BeginArray();
    for (const std::string& path : args.Positionals) {
        // nullptr opens each file without a password.
        const TDocumentFacts facts = ReadDocumentFacts(path, password ? &*password : nullptr);
        // A file that fails does not stop the loop. It only turns the exit status to 1 once every
        // file has had its turn.
        allRead = allRead && facts.Loaded;
        // In JSON mode nothing is printed per file. The records build up and are written as one
        // document after the loop.
        if (asJson) {
            AddJson(json, path, facts);
            continue;
        }
        if (!facts.Loaded) {
            PrintError(TerminalText(facts.Reason));
            // The error alone says the file failed. For a file that lacks a password, the
            // encryption it shows without one goes to the output under its name.
            if (facts.NeedsPassword) {
                // What the file tells without a password.
                std::string text = TerminalText(path) + ":\n";
                AddEncryptionText(text, facts);
                AddText(text, "Opening:", "--password or --password-file opens it");
                WriteOutput(text);
            }
            continue;
        }
        std::string text = TerminalText(path) + ":\n";
        AddText(text, "PDF version:", facts.Version);
        AddText(text, "Pages:", std::to_string(facts.Pages));
        AddEncryptionText(text, facts);
        AddText(text, "Creator:", facts.Creator);
        AddText(text, "Producer:", facts.Producer);
        WriteOutput(text);
    }
    // The JSON is closed on every run, but written only in JSON mode.
    json.EndArray();
    json.EndObject();
    if (asJson) WriteOutput(json.Text());
    // Called on every run. A false result gives status 1 even when every file was read.
    const bool written = FinishOutput();
    return allRead && written ? ExitOk : ExitSomeFilesNotDone;
}

} // namespace sealdoc::cli
