// pdf-roundtrip: loads a PDF file with the library and saves it again, for the corpus tests
// and for trying files by hand. An encrypted file is opened with --password; it is saved
// encrypted as it was, or in clear with --decrypt. --encrypt encrypts a file in clear before
// saving. The save options choose the object streams, the cross-reference form and a fixed
// seed for the IVs the save draws.
// Exit status: 0 saved, 1 password refused, 2 not a readable PDF, 3 save failed, 4 encryption
// refused (EncryptDocument's error code, or --decrypt on a file that is not open and
// encrypted), 64 usage.
#include "core/EncryptionLevels.h"
#include "pdf/document/VellixDocument.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/security/VellixEncryptDict.h"
#include "pdf/security/VellixRandom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// main collects every option as text first and converts them all after the loop, so any bad word,
// level, permission list or conversion gives the usage exit before INPUT is opened. Loading comes
// next; the encryption is printed, then either RemoveEncryption or EncryptDocument runs (never
// both), and the save follows. The helpers each return an empty optional or false on input they
// cannot use, and main maps that to an exit status. --seed seeds the random source once before
// loading, while --save-seed is carried inside the save options and applied by the save itself.
const char KUsage[] =
    "usage: pdf-roundtrip [options] INPUT OUTPUT\n"
    "  --password PW     open INPUT with PW (tried after the empty password)\n"
    "  --decrypt         save an encrypted INPUT in clear\n"
    "  --encrypt LEVEL   encrypt before saving: rc4-40, rc4-128, aes-128, aes-256-r5, aes-256\n"
    "                    (revision 6), or the strength codes 0 to 4\n"
    "  --user PW         user password for --encrypt (default empty)\n"
    "  --owner PW        owner password for --encrypt (default empty)\n"
    "  --allow LIST      permissions kept, comma-separated: print, print-high, copy, modify,\n"
    "                    annotate, fill-forms, accessibility, assemble, all, none (default none);\n"
    "                    print-high implies print\n"
    "  --seed N          seed the random source, for repeatable AES output\n"
    "  --id HEX          the file identifier given to a file without a usable one (else made\n"
    "                    from the time), for repeatable encrypted output\n"
    "  --save-seed N     seed the random source when the save starts (the IVs it draws)\n"
    "  --object-streams disable|preserve|generate   (default disable)\n"
    "  --xref table|stream|automatic                the cross-reference form (default automatic:\n"
    "                    a stream when object streams are written, else a table)\n"
    "  --unreferenced keep|leave-out|leave-out-of-updated   objects no reference leads to\n"
    "                    (default keep; the last leaves them out of updated or repaired files)\n";

// Returning the status lets every caller write return Usage(); the text goes to stderr so stdout
// keeps only the report lines.
int Usage() {
    std::fputs(KUsage, stderr);
    return 64;
}

// The strength code of a level's name (offered or not) or of the code itself.
std::optional<int> LevelCode(const std::string& level) {
    // The first descriptor whose name or decimal code equals the text wins; a number with no
    // matching descriptor, such as "9" when no level casts to 9, gives nothing.
    for (const sealdoc::TLevelDescriptor& descriptor : sealdoc::EncryptionLevels()) {
        const int code = static_cast<int>(descriptor.Level);
        if (level == descriptor.Name || level == std::to_string(code)) return code;
    }
    return std::nullopt;
}

// The permission value of a list like "print,copy"; nothing on an unknown word.
std::optional<std::int32_t> Permissions(const std::string& list) {
    bool print = false, high = false, copy = false, modify = false, annotate = false, forms = false,
         accessibility = false, assemble = false;
    std::size_t start = 0;
    // The test is <= so the word after the last comma is read: for "print,copy" the first pass
    // takes "print" and sets start to 6, the second finds no comma and takes "copy", then start is
    // 11 and the loop ends. An empty list reads one empty word and leaves every switch off.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        start = end + 1;
        // Empty words from ",," or a trailing comma are skipped, and "none" clears nothing, so
        // "print,none" still allows printing.
        if (word.empty() || word == "none") continue;
        if (word == "all") {
            print = high = copy = modify = annotate = forms = accessibility = assemble = true;
        } else if (word == "print") {
            print = true;
        } else if (word == "print-high") {
            print = high = true;
        } else if (word == "copy") {
            copy = true;
        } else if (word == "modify") {
            modify = true;
        } else if (word == "annotate") {
            annotate = true;
        } else if (word == "fill-forms") {
            forms = true;
        } else if (word == "accessibility") {
            accessibility = true;
        } else if (word == "assemble") {
            assemble = true;
        } else {
            return std::nullopt;
        }
    }
    // print-high is the eighth argument here, not the second as in the list of words.
    return vellix::MakePermissions(print, copy, modify, annotate, forms, accessibility, assemble,
                                   high);
}

// Every cipher kind other than the two AES ones is printed as RC4.
const char* CipherName(vellix::TPDFCipherKind cipher) {
    switch (cipher) {
    case vellix::TPDFCipherKind::AES128:
        return "AES-128";
    case vellix::TPDFCipherKind::AES256:
        return "AES-256";
    default:
        return "RC4";
    }
}

// The bytes of an even-length hexadecimal text; nothing when it is not one.
std::optional<std::string> HexBytes(const std::string& hex) {
    // An odd length is refused before any digit is read, so hex[i + 1] always exists in the loop.
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Upper and lower case digits both count: "0aFF" gives the bytes 0x0a and 0xff.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Gives the document the identifier [<id> <id>] unless it has one of two strings already,
// the identifier an encrypted save keeps.
void FixFileIdentifier(vellix::TPDFDocument& document, const std::string& id) {
    vellix::TPDFDictionary* trailer = document.Trailer();
    const vellix::TPDFObject* value = trailer->GetValue("ID", false);
    const vellix::TPDFArray* array = value ? value->As<vellix::TPDFArray>() : nullptr;
    const auto isString = [](const vellix::TPDFObject* item) {
        return item && item->As<vellix::TPDFString>();
    };
    // Only an array of exactly two strings is kept; a missing /ID, one of another type, or an
    // array with one, three or non-string items is replaced.
    if (array && array->Count() == 2 && isString(array->ItemAt(0)) && isString(array->ItemAt(1)))
        return;
    vellix::TPDFStructure& structure = document.Structure();
    vellix::TPDFString* text = structure.NewString(id, vellix::TPDFStringForm::Hex);
    vellix::TPDFArray* identifier = structure.NewArray();
    // The one new string object is added as both entries, so the two halves of the identifier are
    // equal.
    identifier->Add(text);
    identifier->Add(text);
    trailer->SetValue("ID", identifier);
}

void PrintEncryption(vellix::TPDFDocument& document) {
    const int state = document.EncryptionState();
    // A state of 0 prints nothing at all.
    if (state == 0) return;
    const vellix::TPDFEncryption& e = document.EncryptionParameters();
    // A document authenticated as both user and owner is reported as user, since that test comes
    // first.
    std::printf("encryption: state %d, V %d, R %d, key %d bits, %s, P %d, opened as %s\n", state,
                e.V, e.R, e.KeyLength, CipherName(e.Cipher), e.P,
                document.UserAuthenticated()    ? "user"
                : document.OwnerAuthenticated() ? "owner"
                                                : "nobody");
}

// The save options the words name; nothing on an unknown word.
std::optional<vellix::TPDFSaveOptions> SaveOptions(const std::string& objectStreams,
                                                   const std::string& xref,
                                                   const std::optional<std::string>& seed) {
    // Default-constructed options stand for "disable" and "automatic", which is why those two
    // words change nothing.
    vellix::TPDFSaveOptions options;
    if (objectStreams == "preserve") {
        options.ObjectStreams = vellix::TPDFObjectStreamMode::Preserve;
    } else if (objectStreams == "generate") {
        options.ObjectStreams = vellix::TPDFObjectStreamMode::Generate;
    } else if (objectStreams != "disable") {
        return std::nullopt;
    }
    if (xref == "stream") {
        options.CrossReference = vellix::TPDFCrossReferenceForm::Stream;
    } else if (xref == "table") {
        options.CrossReference = vellix::TPDFCrossReferenceForm::Table;
    } else if (xref != "automatic") {
        return std::nullopt;
    }
    // strtoull gives 0 for text without leading digits, so such a seed is used as 0 rather than
    // refused.
    if (seed) options.FixedRandomSeed = std::strtoull(seed->c_str(), nullptr, 10);
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Optional strings keep "not given" apart from "given empty": --password "" still passes a
    // pointer to an empty password.
    std::optional<std::string> password, level, seed, id, saveSeed;
    std::string user, owner, allow = "none", objectStreams = "disable", xref = "automatic";
    bool decrypt = false;
    std::string unreferenced = "keep";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // value consumes the next argument; when an option is the last argument it fails, the
        // chain falls through, and the "--" test below sends it to Usage. The next argument is
        // taken as is, even if it starts with "--".
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--password" && value(text)) {
            password = text;
        } else if (arg == "--encrypt" && value(text)) {
            level = text;
        } else if (arg == "--seed" && value(text)) {
            seed = text;
        } else if (arg == "--save-seed" && value(text)) {
            saveSeed = text;
        } else if (arg == "--object-streams" && value(objectStreams)) {
        } else if (arg == "--xref" && value(xref)) {
        } else if (arg == "--id" && value(text)) {
            // A bad identifier is refused at once, inside the loop.
            id = HexBytes(text);
            if (!id) return Usage();
        } else if (arg == "--user" && value(user)) {
        } else if (arg == "--owner" && value(owner)) {
        } else if (arg == "--allow" && value(allow)) {
        } else if (arg == "--decrypt") {
            decrypt = true;
        } else if (arg == "--unreferenced" && value(unreferenced)) {
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    // Exactly two paths are needed, and --decrypt with --encrypt is refused as usage.
    if (files.size() != 2 || (decrypt && level)) return Usage();
    const auto input = vellix::Utf8ToUtf16(files[0]);
    const auto password16 = vellix::Utf8ToUtf16(password.value_or(""));
    const auto user16 = vellix::Utf8ToUtf16(user);
    const auto owner16 = vellix::Utf8ToUtf16(owner);
    // Without --encrypt the code is 0 only so the combined check below passes; it is not used
    // then.
    const auto code = level ? LevelCode(*level) : std::optional<int>(0);
    const auto permissions = Permissions(allow);
    auto options = SaveOptions(objectStreams, xref, saveSeed);
    if (!input || !password16 || !user16 || !owner16 || !code || !permissions || !options)
        return Usage();
    if (unreferenced == "leave-out") {
        options->Unreferenced = vellix::TPDFUnreferencedObjects::LeaveOut;
    } else if (unreferenced == "leave-out-of-updated") {
        options->Unreferenced = vellix::TPDFUnreferencedObjects::LeaveOutOfUpdatedFiles;
    } else if (unreferenced != "keep") {
        return Usage();
    }
    // Seeding before the load makes every draw of the later steps, including those of
    // EncryptDocument, follow from this seed.
    if (seed) vellix::SeedRandomSource(std::strtoull(seed->c_str(), nullptr, 10));

    vellix::TPDFDocument document;
    // Without --password no pointer is passed at all, which differs from passing an empty
    // password.
    const auto status = document.LoadFromFileName(*input, password ? &*password16 : nullptr);
    if (status != vellix::TPDFLoadStatus::Loaded) {
        std::printf("status %d\n", static_cast<int>(status));
        std::printf("reason: %s\n", document.LoadReport().Reason.c_str());
        // The load status value itself becomes the exit status.
        return static_cast<int>(status);
    }
    std::printf("loaded: version %s, %d pages, %zu objects\n", document.Version().c_str(),
                document.PageTree().PageCount(), document.Slots().size());
    PrintEncryption(document);
    // RemoveEncryption runs only with --decrypt; its false result ends the run with 4 before
    // anything is saved.
    if (decrypt && !document.RemoveEncryption()) {
        std::printf("cannot decrypt: the file is not open and encrypted\n");
        return 4;
    }
    if (level) {
        // --id has an effect only with --encrypt, and is set before EncryptDocument; a file that
        // already has two identifier strings keeps them.
        if (id) FixFileIdentifier(document, *id);
        const int error = document.EncryptDocument(*owner16, *user16, *code, *permissions);
        if (error != 0) {
            std::printf("encryption refused: error %d\n", error);
            return 4;
        }
        // Printed again so the report shows the new V, R, key length and permissions.
        PrintEncryption(document);
    }
    // A failed save reports through the load report as well, and its reason is printed only when
    // one was recorded.
    if (!document.SaveToPath(files[1], *options)) {
        if (!document.LoadReport().Reason.empty())
            std::printf("reason: %s\n", document.LoadReport().Reason.c_str());
        return 3;
    }
    // Repairs, also those the save made while reading objects.
    for (const std::string& warning : document.LoadReport().Warnings)
        std::printf("repaired: %s\n", warning.c_str());
    return 0;
}
