// Loading a document: header and version, the cross-reference chain turned into slots,
// encryption, the page tree, and the linearization dictionary made harmless.
#include "pdf/document/VellixDocument.h"

#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixXRefReader.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixLexer.h"
#include "pdf/objects/VellixUtf.h"
#include "pdf/security/VellixEncryption.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vellix {

namespace {

// How far from the end of the file readers look for "startxref" (qpdf, poppler and mupdf
// read about the last kilobyte).
constexpr std::int64_t StartXrefReadersReach = 1024;

// Bytes at the start of a file that are searched for the header and the linearization key.
constexpr std::size_t KHeaderWindow = 1024;

// A version a copy can state in its header: a digit, a point and digits ("1.4", "2.0").
bool UsableVersionText(TBytesView text) {
    if (text.size() < 3 || text[1] != '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 1 && (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// The version a file whose header states none is read as: the copy must state one, and
// 1.4 holds every encryption the older levels write (AES raises it when it is chosen).
constexpr TBytesView KAssumedVersion = "1.4";

// The digits and points at the start of up to ten bytes.
TBytes VersionDigits(TBytesView after) {
    after = after.substr(0, 10);
    TBytes version;
    for (char c : after) {
        if ((c < '0' || c > '9') && c != '.') break;
        version += c;
    }
    return version;
}

} // namespace

namespace {

// Whether "1 0 obj", not preceded by a digit, starts within a few bytes of offset.
bool HeaderOfOneNear(TBytesView file, std::int64_t offset) {
    constexpr std::int64_t Slack = 16;
    const std::int64_t from = std::max<std::int64_t>(offset - Slack, 0);
    const TBytesView window = file.substr(static_cast<std::size_t>(from),
                                          static_cast<std::size_t>(offset - from + Slack + 7));
    for (std::size_t at = window.find("1 0 obj"); at != TBytesView::npos;
         at = window.find("1 0 obj", at + 1)) {
        const std::int64_t position = from + static_cast<std::int64_t>(at);
        if (position == 0 ||
            !IsPDFDigit(static_cast<unsigned char>(file[static_cast<std::size_t>(position - 1)])))
            return true;
    }
    return false;
}

} // namespace

TPDFLoadStatus TPDFDocument::Refuse(std::string reason, TPDFErrorKind kind) {
    FLoadReport.Reason = std::move(reason);
    FLoadReport.Kind = kind;
    return TPDFLoadStatus::NotReadable;
}

TPDFLoadStatus TPDFDocument::RefuseCurrentException() {
    ResetDocument();
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Refuse("not enough memory to read the file", TPDFErrorKind::OutOfMemory);
    } catch (const EVellixSystemError& error) {
        FLoadReport.SystemCode = error.Code();
        return Refuse(std::string("the file could not be read: ") + error.what(),
                      TPDFErrorKind::System);
    } catch (const std::system_error& error) {
        FLoadReport.SystemCode = error.code().value();
        return Refuse(std::string("the file could not be read: ") + error.what(),
                      TPDFErrorKind::System);
    } catch (const std::exception& error) {
        return Refuse(std::string("the file could not be read: ") + error.what());
    } catch (...) {
        return Refuse("the file could not be read");
    }
}

TPDFLoadStatus TPDFDocument::LoadFromFileName(std::u16string_view fileName,
                                              const std::u16string* password) {
    try {
        TVellixWideFileStream stream(fileName, FileAccessRead, FileShareDenyWrite);
        const TPDFLoadStatus status = LoadFromStream(stream, password);
        if (const std::optional<std::string> path = Utf16ToUtf8(fileName)) NoteSourcePath(*path);
        return status;
    } catch (...) {
        return RefuseCurrentException();
    }
}

namespace {

TPDFSourceFile SourceFileOf(const TVellixFileFacts& facts) {
    return {true,       facts.Device,          facts.Inode,
            facts.Mode, facts.Owner,           facts.Group,
            facts.Size, facts.ModifiedSeconds, facts.ModifiedNanoseconds,
            {}};
}

// Whether two looks at a file see one unchanged file.
bool SameVersion(const TPDFSourceFile& before, const TPDFSourceFile& after) {
    return before.Device == after.Device && before.Inode == after.Inode &&
           before.Size == after.Size && before.ModifiedSeconds == after.ModifiedSeconds &&
           before.ModifiedNanoseconds == after.ModifiedNanoseconds;
}

} // namespace

void TPDFDocument::NoteSourcePath(std::string path) {
    if (FSourceFile.Known) FSourceFile.Path = std::move(path);
}

bool TPDFDocument::SourceChanged() const {
    if (FFileBytes.Changed()) return true;
    if (!FSourceFile.Known || FSourceFile.Path.empty()) return false;
    // A name that is gone says nothing of what was read; a name that leads to another file,
    // or to this one written since, does.
    const std::optional<TVellixFileFacts> facts = FileFactsAt(FSourceFile.Path);
    return facts && !SameVersion(FSourceFile, SourceFileOf(*facts));
}

TPDFLoadStatus TPDFDocument::LoadFromStream(TVellixWideFileStream& stream,
                                            const std::u16string* password) {
    TPDFSourceFile source;
    if (const std::optional<TVellixFileFacts> facts = FileFactsOf(stream.Handle()))
        source = SourceFileOf(*facts);
    TPDFLoadStatus status = LoadFromOpenStream(stream, password);
    // A file written while it was read (in place, keeping its size) gives bytes of two
    // versions: its size and modification time are looked at again once it is read.
    const std::optional<TVellixFileFacts> after =
        source.Known ? FileFactsOf(stream.Handle()) : std::nullopt;
    const bool rewritten = after && !SameVersion(source, SourceFileOf(*after));
    if (FFileBytes.Changed() || rewritten) {
        ResetDocument();
        FLoadReport.Reason = KChangedWhileRead;
        status = TPDFLoadStatus::NotReadable;
    }
    FSourceFile = status == TPDFLoadStatus::Loaded ? source : TPDFSourceFile{};
    return status;
}

TPDFLoadStatus TPDFDocument::LoadFromOpenStream(TVellixWideFileStream& stream,
                                                const std::u16string* password) {
    TBytes bytes;
    try {
        FLoadReport = {};
        const std::int64_t size = stream.Size();
        if (size < 0) {
            ResetDocument();
            return Refuse("the file's size could not be read");
        }
        if (static_cast<std::uint64_t>(size) >= TPDFFileBytes::MapThreshold) {
            ClearLoadState();
            if (FFileBytes.Map(stream.Handle(), static_cast<std::size_t>(size))) {
                return LoadFileBytes(password);
            }
        }
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t got = stream.Read(bytes.data() + done, bytes.size() - done);
            if (got == 0) break;
            done += got;
        }
        bytes.resize(done);
    } catch (...) {
        return RefuseCurrentException();
    }
    return LoadFromBytes(std::move(bytes), password);
}

TPDFLoadStatus TPDFDocument::LoadFromBytes(TBytes bytes, const std::u16string* password) {
    try {
        ClearLoadState();
        FSourceFile = {};
        FFileBytes.Assign(std::move(bytes));
    } catch (...) {
        return RefuseCurrentException();
    }
    return LoadFileBytes(password);
}

TPDFLoadStatus TPDFDocument::LoadFileBytes(const std::u16string* password) {
    FLoadReport = {};
    FDroppedWarnings = 0;
    try {
        TPDFLoadStatus status = ReadDocument(password);
        // An encrypted file with junk before the header cannot find its encryption dictionary
        // at offsets counted from "%PDF-", and so refuses every password: it is retried as well.
        if (status == TPDFLoadStatus::NotReadable ||
            (status == TPDFLoadStatus::PasswordRefused && EncryptionState() == 2)) {
            // Junk before the header: offsets are then counted from "%PDF-", so the file is
            // read once more without the junk.
            const std::size_t header = FFileBytes.View().find("%PDF-");
            if (header != TBytesView::npos && header > 0) {
                const std::string earlier = FLoadReport.Reason;
                ClearLoadState();
                FLoadReport = {};
                FFileBytes.DropPrefix(header);
                status = ReadDocument(password);
                if (status == TPDFLoadStatus::Loaded) {
                    AddLoadWarning(std::to_string(header) +
                                   " bytes before the %PDF- header were skipped");
                } else if (FLoadReport.Reason.empty()) {
                    FLoadReport.Reason = earlier;
                }
            }
        }
        if (status == TPDFLoadStatus::Loaded && !FUnmatchable.empty()) {
            const std::string reason = FUnmatchable;
            ResetDocument();
            return Refuse(reason);
        }
        // Cross-reference data that cannot be used: the document is rebuilt from a scan
        // of the whole file.
        if (status == TPDFLoadStatus::NotReadable && FUnmatchable.empty()) {
            const std::string damage = FLoadReport.Reason;
            ClearLoadState();
            FLoadReport = {};
            status = ReconstructDocument(password);
            if (status == TPDFLoadStatus::Loaded) {
                FLoadReport.Warnings.insert(FLoadReport.Warnings.begin(),
                                            damage + "; the document was rebuilt from the "
                                                     "objects found in the file");
                FLoadReport.Repaired = true;
            } else if (status == TPDFLoadStatus::NotReadable && FLoadReport.Reason != damage) {
                FLoadReport.Reason = damage + "; " + FLoadReport.Reason;
            }
            if (status == TPDFLoadStatus::Loaded && !FUnmatchable.empty()) {
                const std::string reason = damage + "; " + FUnmatchable;
                ResetDocument();
                return Refuse(reason);
            }
        }
        if (status == TPDFLoadStatus::PasswordRefused && FLoadReport.Reason.empty())
            FLoadReport.Reason = "the password was refused";
        if (status == TPDFLoadStatus::PasswordRefused) {
            FLoadReport.Kind =
                EncryptionState() == 2 ? TPDFErrorKind::Unsupported : TPDFErrorKind::WrongPassword;
            FLoadReport.RefusedEncryptionState = EncryptionState();
            FLoadReport.RefusedEncryption =
                std::make_shared<const TPDFEncryption>(EncryptionParameters());
            // No password opens a file of a handler the library does not have: it says so.
            if (!FHandlerRefusal.empty()) FLoadReport.Reason = FHandlerRefusal;
        }
        if (status != TPDFLoadStatus::Loaded) ResetDocument();
        // What the load read of a mapped file (the cross-reference data above all) is not
        // needed again: its pages go back to the system until something reads them again.
        if (status == TPDFLoadStatus::Loaded) FFileBytes.ReleaseAll();
        return status;
    } catch (...) {
        return RefuseCurrentException();
    }
}

TPDFLoadStatus TPDFDocument::ReadDocument(const std::u16string* password) {
    if (!ReadHeader()) return Refuse("no %PDF- header");
    if (!ReadCrossReference()) return TPDFLoadStatus::NotReadable;
    return OpenTrailer(password);
}

TPDFLoadStatus TPDFDocument::OpenTrailer(const std::u16string* password) {
    // An "Encrypt" entry that names no dictionary (null, or a reference to no object) is no
    // encryption to any reader: it is dropped.
    if (const TPDFObject* encrypt = FTrailer->GetValue("Encrypt", false)) {
        const TPDFObject* resolved = FTrailer->GetValue("Encrypt", true);
        if (!resolved || !resolved->As<TPDFDictionary>()) {
            FTrailer->RemoveKey("Encrypt");
            ForgetEncryptionParameters();
            AddLoadWarning("the trailer's Encrypt entry names no encryption dictionary; the "
                           "file is read as not encrypted");
        } else if ((encrypt->As<TPDFDictionary>() || encrypt->As<TPDFIndRef>()) && !FInspecting) {
            if (!OpenWithPassword(password)) {
                FLoadReport.Reason = "the password was refused";
                return TPDFLoadStatus::PasswordRefused;
            }
        }
    }
    // A copy read back for its check opens no password: its page tree may lie in object
    // streams, which decrypt only once the check gives the copy its key, and the check
    // opens the tree then.
    if (FInspecting && EncryptionState() == 1) return TPDFLoadStatus::Loaded;
    return OpenPageTree();
}

bool TPDFDocument::OpenWithPassword(const std::u16string* password) {
    FLoadReport.OpenedBy = TPDFOpenedBy::NotEncrypted;
    if (!Authenticate(password ? *password : std::u16string())) return false;
    FLoadReport.OpenedBy = !password              ? TPDFOpenedBy::EmptyPassword
                           : OwnerAuthenticated() ? TPDFOpenedBy::OwnerPassword
                                                  : TPDFOpenedBy::UserPassword;
    return true;
}

TPDFLoadStatus TPDFDocument::OpenPageTree() {
    const TPDFObject* rootValue = FTrailer->GetValue("Root", true);
    if (!rootValue || !rootValue->As<TPDFDictionary>())
        return Refuse("the trailer names no document catalog");
    TPDFDictionary* root = GetPagesRoot();
    if (!root) return Refuse("the document catalog names no page tree");
    FPageTree = std::make_unique<TPDFPageTree>(root, false);
    // A copy of a document without pages is no document readers open. A count that cannot
    // be read (or says 0) over kids that are there is another matter: readers walk the kids.
    const auto holdsNoPages = [this, root] {
        if (FPageTree->PageCount() != 0) return false;
        const TPDFObject* kids = root->GetValue("Kids", true);
        const TPDFArray* kidsArray = kids ? kids->As<TPDFArray>() : nullptr;
        return !kidsArray || kidsArray->Count() == 0;
    };
    constexpr const char* NoPages = "the document has no pages: its page tree holds none";
    if (holdsNoPages()) return Refuse(NoPages);
    if (FInspecting) return TPDFLoadStatus::Loaded;
    // Damage of the tree that readers pass over is mended before a page is prepared; a kid
    // the file ends inside of is no empty page (the file is refused for it instead).
    const TPDFObject* pages = GetCatalog()->GetValue("Pages", false);
    const auto* rootReference = pages ? pages->As<TPDFIndRef>() : nullptr;
    const auto standsIn = [this](std::int32_t number) {
        // New objects are numbered above the missing one: the tree still names it.
        if (number < MaxObjectNumber) FHighestListed = std::max(FHighestListed, number);
        return std::find(FCutObjects.begin(), FCutObjects.end(), number) == FCutObjects.end();
    };
    // The walk reads every node and page of the tree; what it only read is let go again as it
    // goes, so that a document of many pages keeps no more in memory than before the walk.
    std::vector<bool> parsedBefore(FSlots.size());
    for (std::size_t i = 0; i < FSlots.size(); ++i) parsedBefore[i] = FSlots[i]->Parsed;
    std::size_t walked = 0;
    const auto release = [this, &parsedBefore, &walked](std::int32_t number) {
        const std::size_t at = SlotPosition(number);
        if (at >= parsedBefore.size() || parsedBefore[at]) return;
        const TPDFIndObj& slot = *FSlots[at];
        // An object of an object stream too: read again, it comes from its stream's decoded
        // data while that is among the last decoded, else from the stream decoded anew.
        if (slot.Parsed) ForgetSaveParse(at, {false, false});
        // The file's pages read for the walk go back now and then: pages lie all over a file.
        if (++walked % 1024 == 0) FFileBytes.ReleaseAll();
    };
    for (std::string& mended : FPageTree->MendDamage(
             rootReference ? rootReference->ObjectNumber() : 0, standsIn, release))
        AddLoadWarning(std::move(mended));
    // Kids that were no pages (the tree itself, a loop) are gone now: what is left may be none,
    // and the copy, which writes the mended tree, would be refused when read again.
    if (holdsNoPages()) return Refuse(NoPages);
    // Entries found wrong while the tree was read: readers rebuild the whole table, and take
    // what the file holds of numbers it calls free.
    if (!FRebuilding && ReadEntriesMissTheirHeaders()) TakeObjectsCalledFree();
    FPageTree->SelectPage(1);

    bool failed = false;
    NeutraliseLinearization(failed);
    if (failed) return Refuse("the linearization dictionary's object number is unreadable");
    return TPDFLoadStatus::Loaded;
}

bool TPDFDocument::ReadHeader() {
    const TBytesView head = FFileBytes.View().substr(0, KHeaderWindow);
    const std::size_t pdf = head.find("%PDF-");
    TBytesView after;
    if (pdf != TBytesView::npos) {
        after = FFileBytes.View().substr(pdf + 5);
    } else {
        const std::size_t ps = head.find("%!PS-Adobe-");
        if (ps == TBytesView::npos) return false;
        const TBytesView line = FFileBytes.View().substr(ps + 11, 20);
        const std::size_t marker = line.find("PDF-");
        if (marker == TBytesView::npos) return false;
        after = FFileBytes.View().substr(ps + 11 + marker + 4);
    }
    TBytes version = VersionDigits(after);
    if (!UsableVersionText(version)) {
        AddLoadWarning("the %PDF- header states no usable version; read as version " +
                       std::string(KAssumedVersion));
        version = TBytes(KAssumedVersion);
    }
    FVersion = std::move(version);
    return true;
}

bool TPDFDocument::ReadCrossReference() {
    TPDFXRefReader reader(FFileBytes.View());
    reader.OnEntry = [this](std::int32_t number, std::int32_t value, char kind,
                            std::int32_t second) { OnEntry(number, value, kind, second); };
    reader.OnTrailer = [this](TBytesView text) { OnTrailer(text); };
    reader.OnPassed = [this](TBytesView passed) { FFileBytes.Release(passed); };
    std::int64_t failedSection = -1;
    reader.OnSection = [this, &failedSection](std::int64_t offset) {
        if (offset < 0 && failedSection < 0) failedSection = -offset;
        OnSection(offset);
    };

    // Where the file says what is not where it says, readers warn and so does the load.
    std::vector<std::string> misplaced;
    reader.OnSectionMoved = [&misplaced](std::int64_t stated, std::int64_t found) {
        if (misplaced.size() < 3)
            misplaced.push_back("the cross-reference section named at byte " +
                                std::to_string(stated) + " starts at byte " +
                                std::to_string(found));
    };

    FTrailer = nullptr;
    FPendingFree.clear();
    FPendingXRefStm = -1;
    FEntries.clear();
    FEntries.reserve(1000);
    FListedEntries = 0;
    FSharedOffsets = {};
    const TPDFXRefReader::TFileEnd fileEnd = reader.LocateStartXref();
    const std::int64_t start = fileEnd.Offset;
    const bool ok = reader.ReadSection(start);
    if (start <= 0) {
        FLoadReport.Reason = "no startxref with a usable offset at the end of the file";
    } else if (start >= static_cast<std::int64_t>(FFileBytes.size())) {
        FLoadReport.Reason =
            "startxref names byte " + std::to_string(start) + ", past the end of the file";
    } else if (failedSection >= 0) {
        FLoadReport.Reason = "the cross-reference section at byte " +
                             std::to_string(failedSection) + " is unreadable";
    }
    if (!FTrailer) {
        // No section gave a trailer dictionary: there is nothing to load.
        FTrailer = FStructure.NewDictionary();
        if (FLoadReport.Reason.empty()) FLoadReport.Reason = "no trailer dictionary was found";
        return false;
    }

    // Files whose only subsection is numbered from 1 instead of 0 list object 1 as 2, and
    // so on; the text at (or a few bytes around, when the offsets are off too) the first
    // entry tells. Entries that then miss their objects are found by the scan when read.
    if (!FEntries.empty() && FEntries.front().ObjectNumber == 2) {
        const TPDFObject* size = FTrailer->GetValue("Size", false);
        const TPDFNumeric* sizeNumber = size ? size->As<TPDFNumeric>() : nullptr;
        const std::int64_t offset = FEntries.front().Offset;
        if (sizeNumber &&
            sizeNumber->IntegerValue() == static_cast<std::int64_t>(FListedEntries) + 1 &&
            offset >= 0 && static_cast<std::size_t>(offset) < FFileBytes.size() &&
            HeaderOfOneNear(FFileBytes.View(), offset)) {
            for (TPDFEntryRecord& entry : FEntries) --entry.ObjectNumber;
            --FHighestListed;
        }
    }
    // Swapped with empty ones: assigning {} would keep the tables' memory.
    std::unordered_map<std::int64_t, std::size_t>().swap(FEntryAtOffset);
    BuildSlots();
    if (!ok && FLoadReport.Reason.empty())
        FLoadReport.Reason = "the chain of cross-reference sections is too long";
    if (!ok) return false;
    for (std::string& warning : misplaced) AddLoadWarning(std::move(warning));
    WarnOfSharedOffsets();
    const auto fromEnd = static_cast<std::int64_t>(FFileBytes.size()) - fileEnd.Keyword;
    if (fileEnd.Keyword >= 0 && fromEnd > StartXrefReadersReach)
        AddLoadWarning("startxref stands " + std::to_string(fromEnd) +
                       " bytes before the end of the file, farther back than readers look for "
                       "it; what follows its %%EOF was passed over");

    // Objects after the end mark belong to an update whose cross-reference data is lost (a
    // file cut before its last startxref): the sections read describe an older revision.
    const std::int64_t endMark = fileEnd.EndMark;
    if (endMark >= 0) {
        const TPDFFileScan tail =
            ScanFile(FFileBytes.View().substr(static_cast<std::size_t>(endMark)));
        if (!tail.Objects.empty()) {
            FLoadReport.Reason = "objects follow the %%EOF at byte " + std::to_string(endMark) +
                                 " without cross-reference data";
            return false;
        }
    }
    return true;
}

void TPDFDocument::OnEntry(std::int32_t number, std::int32_t value, char kind,
                           std::int32_t second) {
    if (number < 0 || number > MaxObjectNumber) return;
    if (kind == 'f') {
        // A free entry hides every older definition of its number: a reference to it reads
        // as null, as readers take it. It takes effect for the sections after this one (see
        // OnSection), so that a hybrid file's stream still defines what its table calls free.
        FPendingFree.push_back(number);
        FHighestListed = std::max(FHighestListed, number);
        return;
    }
    if (kind != 'n' && kind != 'c') return;
    // The newest section is reported first, so the first entry of a number wins.
    if (!FRecordedNumbers.Add(static_cast<std::uint32_t>(number))) return;
    ++FListedEntries;
    FHighestListed = std::max(FHighestListed, number);
    TPDFEntryRecord entry;
    entry.ObjectNumber = number;
    if (kind == 'n') {
        // Of the objects listed at one offset only the highest number can have the text
        // there (the others' texts end where they begin, and read as null), so only it is
        // kept: a hostile cross-reference stream lists millions of numbers at one offset.
        const auto [at, fresh] = FEntryAtOffset.try_emplace(value, FEntries.size());
        if (!fresh) {
            TPDFEntryRecord& earlier = FEntries[at->second];
            if (FSharedOffsets.Count++ == 0)
                FSharedOffsets.First = {std::min(number, earlier.ObjectNumber),
                                        std::max(number, earlier.ObjectNumber), value};
            if (number > earlier.ObjectNumber) {
                earlier.ObjectNumber = number;
                earlier.Generation = second;
            }
            return;
        }
        entry.Generation = second;
        entry.Offset = value;
    } else {
        entry.Compressed = true;
        entry.ContainerNumber = value;
        entry.ContainerIndex = second;
    }
    FEntries.push_back(entry);
}

void TPDFDocument::WarnOfSharedOffsets() {
    if (FSharedOffsets.Count == 0) return;
    const TSharedOffsets& shared = FSharedOffsets;
    std::string warning =
        "the cross-reference data gives objects " + std::to_string(shared.First.Lower) + " and " +
        std::to_string(shared.First.Higher) + " one offset (byte " +
        std::to_string(shared.First.Offset) + "), where only one object can stand";
    if (shared.Count > 1)
        warning += " (" + std::to_string(shared.Count - 1) + " more entries share an offset)";
    AddLoadWarning(std::move(warning));
}

void TPDFDocument::OnTrailer(TBytesView text) {
    // The cross-reference stream a hybrid file's table names is read next; the table's free
    // entries wait until it has been.
    FPendingXRefStm = -1;
    if (text.find("/XRefStm") != TBytesView::npos) {
        TPDFStructure scratch;
        if (const auto* read = scratch.ParseText(text)->As<TPDFDictionary>()) {
            const TPDFObject* stm = read->GetValue("XRefStm", false);
            if (const auto* offset = stm ? stm->As<TPDFNumeric>() : nullptr)
                FPendingXRefStm = offset->IntegerValue();
        }
    }
    if (FTrailer) return; // only the newest trailer counts; older ones are never merged
    auto* trailer = FStructure.ParseText(text)->As<TPDFDictionary>();
    if (!trailer) return;
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter"}) {
        trailer->RemoveKey(key);
    }
    FTrailer = trailer;
}

void TPDFDocument::OnSection(std::int64_t offset) {
    if (offset >= 0) {
        // Every section but a hybrid table's stream is older than the free entries read so
        // far: from here on they hide their numbers.
        if (offset != FPendingXRefStm) {
            for (const std::int32_t number : FPendingFree)
                FRecordedNumbers.Add(static_cast<std::uint32_t>(number));
            FPendingFree.clear();
        }
        FPendingXRefStm = -1;
        FSectionOffsets.push_back(offset);
        return;
    }
    for (std::int64_t& known : FSectionOffsets) {
        if (known == -offset) known = 0;
    }
}

void TPDFDocument::BuildSlots() {
    // Entries that can only read as null get no slot: an object at an offset outside the
    // file, or one held in an "object stream" that is no object of the file. A hostile
    // cross-reference stream lists millions of them in a few bytes.
    const auto fileSize = static_cast<std::int64_t>(FFileBytes.size());
    TVlxSortedUniqueIntegerList inFile;
    for (const TPDFEntryRecord& entry : FEntries) {
        if (!entry.Compressed && entry.Offset > 0 && entry.Offset < fileSize)
            inFile.Add(static_cast<std::uint32_t>(entry.ObjectNumber));
    }
    std::erase_if(FEntries, [&](const TPDFEntryRecord& entry) {
        if (!entry.Compressed) return entry.Offset <= 0 || entry.Offset >= fileSize;
        return entry.ContainerNumber <= 0 ||
               !inFile.Contains(static_cast<std::uint32_t>(entry.ContainerNumber));
    });

    // Every object's text runs from its offset to the next known offset of an object or a
    // cross-reference section, or to the end of the file.
    struct TMark {
        std::int64_t Offset;
        std::int64_t Entry; // position in FEntries, or -1 for a section
    };
    std::vector<TMark> marks;
    marks.reserve(FSectionOffsets.size() + FEntries.size());
    const auto key = [](std::int64_t offset) { return offset < 0 ? 0 : offset; };
    for (std::int64_t offset : FSectionOffsets) marks.push_back({key(offset), -1});
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        marks.push_back({key(FEntries[i].Offset), static_cast<std::int64_t>(i)});
    }
    // At one offset a section comes before the objects (a cross-reference stream is also an
    // object listed at its own offset, and must keep its text), and objects sharing an
    // offset stand in ascending number so that the higher number gets the text.
    std::sort(marks.begin(), marks.end(), [this](const TMark& a, const TMark& b) {
        if (a.Offset != b.Offset) return a.Offset < b.Offset;
        if ((a.Entry < 0) != (b.Entry < 0)) return a.Entry < 0;
        if (a.Entry < 0) return false;
        const auto& ea = FEntries[static_cast<std::size_t>(a.Entry)];
        const auto& eb = FEntries[static_cast<std::size_t>(b.Entry)];
        return ea.ObjectNumber < eb.ObjectNumber;
    });

    // Decoded object streams know the slots they came from, which go now.
    while (!FObjectStreams.empty()) DropOldestObjectStream();
    FSlots.clear();
    const auto fileLength = static_cast<std::int64_t>(FFileBytes.size());
    for (std::size_t j = 0; j < marks.size(); ++j) {
        if (marks[j].Entry < 0) continue;
        const TPDFEntryRecord& entry = FEntries[static_cast<std::size_t>(marks[j].Entry)];
        if (!entry.InUse || entry.Generation < 0) continue;
        const std::int64_t end = j + 1 < marks.size() ? marks[j + 1].Offset : fileLength;
        TPDFIndObj* slot = FSlots.Add(*this, entry.ObjectNumber, entry.Generation);
        slot->RawStart = entry.Offset;
        slot->RawLength = end - entry.Offset;
        slot->Compressed = entry.Compressed;
        slot->ContainerNumber = entry.ContainerNumber;
        slot->ContainerIndex = entry.ContainerIndex;
    }
    std::vector<TPDFEntryRecord>().swap(FEntries);
    RebuildSlotIndex();
}

void TPDFDocument::NeutraliseLinearization(bool& failed) {
    const TBytesView head = FFileBytes.View().substr(0, KHeaderWindow);
    if (head.find("/Linearized") == TBytesView::npos) return;
    const std::size_t obj = head.find(" obj");
    if (obj == TBytesView::npos) return;
    // Back from " obj": over non-digits, the generation's digits, one separator, then the
    // object number's digits.
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(obj) - 1;
    const auto digit = [&](std::ptrdiff_t i) {
        return head[static_cast<std::size_t>(i)] >= '0' && head[static_cast<std::size_t>(i)] <= '9';
    };
    while (p >= 0 && !digit(p)) --p;
    while (p >= 0 && digit(p)) --p;
    --p;
    const std::ptrdiff_t numberEnd = p + 1;
    while (p >= 0 && digit(p)) --p;
    const std::ptrdiff_t numberStart = p + 1;
    if (numberEnd <= numberStart || numberEnd - numberStart > 9) {
        failed = true;
        return;
    }
    std::int32_t number = 0;
    for (std::ptrdiff_t i = numberStart; i < numberEnd; ++i) {
        number = number * 10 + (head[static_cast<std::size_t>(i)] - '0');
    }
    // A linearization dictionary that a later update freed is no object of the document:
    // there is nothing to neutralise, and the file is still readable.
    TPDFIndObj* slot = FindSlot(number);
    if (!slot) return;
    if (auto* dictionary = slot->SlotValue() ? slot->SlotValue()->As<TPDFDictionary>() : nullptr) {
        // Emptied, the dictionary no longer claims a linearized layout the new file lacks.
        if (dictionary->IndexOf("Linearized") >= 0) dictionary->Clear();
    }
}

} // namespace vellix
