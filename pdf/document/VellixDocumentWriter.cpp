// Saving a document: every object of the document handed to the writer in slot order, and the
// outputs it writes to (memory, or a temporary file that takes the target's name when whole).
#include "pdf/document/VellixDocument.h"

#include "pdf/document/VellixCrossReferenceWriter.h"
#include "pdf/document/VellixPageTree.h"
#include "pdf/document/VellixSaveOptions.h"
#include "pdf/document/VellixWriter.h"
#include "pdf/objects/VellixError.h"
#include "pdf/objects/VellixExtra.h"
#include "pdf/objects/VellixFilePublishing.h"
#include "pdf/objects/VellixWholeObjectText.h"
#include "pdf/security/VellixObjectEncryptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace vellix {

namespace {

// Collects a saved file in memory.
class TBytesOutput final : public TPDFOutput {
public:
    bool Write(TBytesView bytes) override {
        Bytes.append(bytes);
        return true;
    }
    std::int64_t Position() const override { return static_cast<std::int64_t>(Bytes.size()); }
    bool PlacesLater() const override { return true; }
    bool Reserve(std::size_t count) override {
        Bytes.append(count, '\0');
        return true;
    }
    bool WriteAt(std::int64_t offset, TBytesView bytes) override {
        if (offset < 0 || static_cast<std::size_t>(offset) > Bytes.size() ||
            bytes.size() > Bytes.size() - static_cast<std::size_t>(offset))
            return false;
        std::copy(bytes.begin(), bytes.end(), Bytes.begin() + offset);
        return true;
    }
    TBytes Bytes;
};

// Writes a saved file to a descriptor through a buffer of its own.
class TFileOutput final : public TPDFOutput {
public:
    explicit TFileOutput(int fd) : FFd(fd) { FBuffer.reserve(KBufferSize); }
    bool Write(TBytesView bytes) override {
        FPosition += static_cast<std::int64_t>(bytes.size());
        if (FBuffer.size() + bytes.size() > KBufferSize && !Flush()) return false;
        if (bytes.size() >= KBufferSize) return WriteAll(bytes);
        FBuffer.append(bytes);
        return true;
    }
    std::int64_t Position() const override { return FPosition; }
    bool PlacesLater() const override { return true; }
    // A reservation that fits goes into the buffer; a larger one is left as a gap in the
    // file, filled by WriteAt.
    bool Reserve(std::size_t count) override {
        if (FFailed) return false;
        if (FBuffer.size() + count <= KBufferSize) {
            FBuffer.append(count, '\0');
        } else {
            if (!Flush()) return false;
            if (!SkipInFile(FFd, static_cast<std::int64_t>(count))) return Fail(errno);
        }
        FPosition += static_cast<std::int64_t>(count);
        return true;
    }
    // The part still in the buffer is copied there, the rest written to the file in place.
    bool WriteAt(std::int64_t offset, TBytesView bytes) override {
        if (FFailed) return false;
        const std::int64_t buffered = FPosition - static_cast<std::int64_t>(FBuffer.size());
        while (!bytes.empty() && offset < buffered) {
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), buffered - offset));
            const std::int64_t n = WriteToFileAt(FFd, bytes.data(), count, offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Fail(n < 0 ? errno : EIO);
            bytes.remove_prefix(static_cast<std::size_t>(n));
            offset += n;
        }
        if (bytes.empty()) return true;
        const auto at = static_cast<std::size_t>(offset - buffered);
        if (at > FBuffer.size() || bytes.size() > FBuffer.size() - at) return false;
        std::copy(bytes.begin(), bytes.end(), FBuffer.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    // The system's error of the write that failed, or 0.
    int Error() const { return FError; }
    bool Flush() {
        if (FFailed) return false;
        const bool ok = WriteAll(FBuffer);
        FBuffer.clear();
        return ok;
    }

private:
    static constexpr std::size_t KBufferSize = 256 << 10;
    bool WriteAll(TBytesView bytes) {
        while (!bytes.empty()) {
            const std::int64_t n = WriteToFile(FFd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool Fail(int error) {
        FFailed = true;
        FError = error;
        return false;
    }
    int FFd;
    TBytes FBuffer;
    std::int64_t FPosition = 0;
    bool FFailed = false;
    int FError = 0;
};

// A new object stream holds at most this many objects: small enough that a reader decodes
// little to reach one of them, large enough that Flate finds what they share.
constexpr std::size_t MaxObjectStreamMembers = 100;

// Why a save's system call failed: a plainer sentence where there is one, else the system's.
std::string SaveErrorText(int error) {
    switch (error) {
    case ENAMETOOLONG:
        return "the name is longer than the file system allows";
    case ENOSPC:
#ifdef EDQUOT // no quotas on Windows
    case EDQUOT:
#endif
        return "the disk is full";
    case EFBIG:
        return "the file is larger than the system allows";
    default:
        return SystemReason(error);
    }
}

// True when slot holds an object stream. A cross-reference entry may name any object as the
// container of a compressed one; only a real object stream is dropped from the written file,
// anything else (a page tree node, say) is an object of the document and is written.
bool IsObjectStream(TPDFIndObj* slot) {
    TPDFObject* value = slot ? slot->SlotValue() : nullptr;
    const TPDFStream* stream = value ? value->As<TPDFStream>() : nullptr;
    return stream && stream->Dictionary()->TypeName() == "ObjStm";
}

// Gives the new file the permissions it may have: the source's bits, owner and group when it
// replaces the source itself (a 0600 document stays 0600, whatever the file-creation mask);
// otherwise the bits it was created with, which never exceed the source's. Windows has no
// owner and group bits to carry over.
bool TakeSourcePermissions(int fd, const std::string& path, const TPDFSourceFile& source) {
    if (!source.Known) return true;
    const std::optional<TVellixFileFacts> target = FileFactsAt(path);
    if (!target || target->Device != source.Device || target->Inode != source.Inode) return true;
    return TakeOwnerAndMode(fd, source.Owner, source.Group, source.Mode);
}

} // namespace

bool TPDFDocument::SaveToOutput(TPDFOutput& output) {
    return SaveToOutput(output, TPDFSaveOptions{});
}

bool TPDFDocument::FailSave(std::string reason, TPDFErrorKind kind, int systemCode) {
    FLoadReport.Reason = reason;
    FSaveFailure = {std::move(reason), kind, systemCode};
    return false;
}

bool TPDFDocument::FailSaveWithCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return FailSave("there was not enough memory to write the copy",
                        TPDFErrorKind::OutOfMemory);
    } catch (const EVellixSystemError& error) {
        return FailSave(error.what(), TPDFErrorKind::System, error.Code());
    } catch (const std::system_error& error) {
        return FailSave(SystemReason(error.code().value()), TPDFErrorKind::System,
                        error.code().value());
    } catch (const std::exception& error) {
        return FailSave(std::string("the copy could not be written: ") + error.what(),
                        TPDFErrorKind::DamagedInput);
    } catch (...) {
        return FailSave("the copy could not be written", TPDFErrorKind::DamagedInput);
    }
}

bool TPDFDocument::SaveToOutput(TPDFOutput& output, const TPDFSaveOptions& requested) {
    FSaveFailure = {};
    // Options the document cannot be saved with write nothing.
    try {
        if (std::string refusal = SaveOptionsRefusal(requested, EncryptionState());
            !refusal.empty())
            return FailSave(std::move(refusal), TPDFErrorKind::Unsupported);
    } catch (...) {
        return FailSaveWithCurrentException();
    }
    const std::int32_t currentPage = FPageTree->CurrentPageNumber();
    // Each slot as the save finds it. What the save parses only to write it is freed once
    // written, so that memory does not grow with the number of objects; objects parsed
    // before (the page tree, the information dictionary, whatever was changed) stay.
    std::vector<TSlotState> before(FSlots.size());
    for (std::size_t i = 0; i < FSlots.size(); ++i)
        before[i] = {FSlots[i]->Parsed, FSlots[i]->Plain};
    bool ok = false;
    try {
        // Objects of an encrypted document are read in clear and encrypted on the way out.
        const int state = EncryptionState();

        // Object streams that hold objects of this document are not written: their objects
        // are written one by one, or gathered into object streams anew. Each one's decoded
        // data goes once the last of its objects is written.
        std::unordered_map<std::int32_t, std::size_t> membersLeft;
        for (const auto& slot : FSlots) {
            if (slot->ContainerNumber <= 0) continue;
            if (const auto left = membersLeft.find(slot->ContainerNumber);
                left != membersLeft.end()) {
                ++left->second;
            } else if (IsObjectStream(FindSlot(slot->ContainerNumber))) {
                membersLeft.emplace(slot->ContainerNumber, 1);
            }
        }
        const auto containerDone = [&](std::int32_t containerNumber) {
            const auto left = membersLeft.find(containerNumber);
            if (left == membersLeft.end() || left->second == 0 || --left->second > 0) return;
            if (const std::size_t at = SlotPosition(containerNumber); at < before.size())
                ForgetSaveParse(at, before[at]);
        };

        // A document without object streams to keep is written as if asked for none: the
        // same bytes, the same version and, unless a stream was asked for, a table.
        TPDFSaveOptions options = requested;
        if (options.ObjectStreams == TPDFObjectStreamMode::Preserve && membersLeft.empty())
            options.ObjectStreams = TPDFObjectStreamMode::Disable;
        const TPDFObjectStreamMode mode = options.ObjectStreams;
        // Empty when every object is written. Slots added while the save reads objects (found
        // again by a scan of the file) come after those it covers, and are written.
        const bool leaveOut =
            options.Unreferenced == TPDFUnreferencedObjects::LeaveOut ||
            (options.Unreferenced == TPDFUnreferencedObjects::LeaveOutOfUpdatedFiles &&
             (FSectionOffsets.size() > 1 || FLoadReport.Repaired));
        const std::vector<bool> reachable = leaveOut ? ReachableSlots(before) : std::vector<bool>();
        const auto leftOut = [&](std::size_t i) { return i < reachable.size() && !reachable[i]; };
        const TPDFCrossReferenceForm form = WrittenCrossReference(options);
        const std::unique_ptr<TPDFCrossReferenceWriter> crossReference =
            MakeCrossReferenceWriter(form);
        std::unique_ptr<TPDFObjectEncryptor> encryptor;
        if (state == 1) encryptor = MakeObjectEncryptor(options.FixedRandomSeed);
        TPDFWriter writer(output, encryptor.get(), &FFileBytes);
        writer.ExpectObjects(FSlots.size());
        ok = writer.WriteHeader(OutputVersion(FVersion, options));

        // The file's own cross-reference streams list nothing of the new file: beside a new
        // one they are left out.
        std::unordered_set<std::int64_t> sections;
        if (form == TPDFCrossReferenceForm::Stream)
            for (const std::int64_t offset : FSectionOffsets)
                if (offset > 0) sections.insert(offset);
        const auto oldSection = [&](const TPDFIndObj& slot, const TPDFObject& value) {
            const auto* stream = value.As<TPDFStream>();
            return stream && !slot.Compressed && sections.contains(slot.RawStart) &&
                   stream->Dictionary()->TypeName() == "XRef";
        };
        // What a reader must read before it can decrypt stays out of object streams: the
        // encryption dictionary and the objects it refers to.
        const std::unordered_set<std::int32_t> readFirst = mode == TPDFObjectStreamMode::Disable
                                                               ? std::unordered_set<std::int32_t>()
                                                               : EncryptionObjects();
        const auto mayBeMember = [&](const TPDFIndObj& slot, const TPDFObject& value) {
            return mode != TPDFObjectStreamMode::Disable && slot.ObjectNumber > 0 &&
                   slot.Generation == 0 && !value.As<TPDFStream>() &&
                   !readFirst.contains(slot.ObjectNumber);
        };

        // A member of one of the file's object streams that nothing read before the save (so
        // nothing changed it) goes into an object stream as the text it has, when that text is
        // one whole object that every reader reads alike: it is neither parsed nor written
        // anew. Its strings are in clear in both object streams.
        const auto textToCopy = [&](std::size_t i) -> std::optional<TBytesView> {
            const TPDFIndObj& slot = *FSlots[i];
            if (mode == TPDFObjectStreamMode::Disable || state == 2 || !slot.Compressed ||
                slot.Parsed || i >= before.size() || before[i].Parsed || slot.ObjectNumber <= 0 ||
                slot.Generation != 0 || readFirst.contains(slot.ObjectNumber))
                return std::nullopt;
            const std::optional<TBytesView> text = MemberText(slot);
            return text ? WholeObjectText(*text) : std::nullopt;
        };

        // Writes the slot at i on its own or, with gather, into the object stream being built
        // when it may go into one.
        const auto writeSlot = [&](std::size_t i, bool gather) {
            if (leftOut(i)) return;
            TPDFIndObj* slot = FSlots[i];
            if (gather) {
                if (const std::optional<TBytesView> text = textToCopy(i)) {
                    writer.AddTextToObjectStream(slot->ObjectNumber, *text);
                    return;
                }
            }
            if (!slot->Parsed) slot->ParseSlot();
            // An object that reads as null is the same as no object at all: it is left out
            // (a damaged or hostile file may list millions of them). An object of a document
            // with an unsupported encryption is copied as stored.
            const TPDFObject* value = nullptr;
            if (slot->Value() && !slot->Value()->As<TPDFNull>())
                value = state == 2 ? slot->Value() : slot->SlotValue();
            if (value && oldSection(*slot, *value)) value = nullptr;
            if (value && gather && mayBeMember(*slot, *value)) {
                writer.AddToObjectStream(slot->ObjectNumber, *value);
            } else if (value) {
                ok = writer.WriteObject(slot->ObjectNumber, slot->Generation, *value);
                // Stream data is read once per save: the memory holding a large file's data
                // already written goes back to the system.
                if (const auto* stream = value->As<TPDFStream>(); stream && stream->DataIsView()) {
                    if (stream->Data().size() >= TPDFFileBytes::LargeData) {
                        FFileBytes.ReleaseThrough(stream->Data());
                    } else {
                        FFileBytes.Release(stream->Data());
                    }
                }
            }
            // The file's pages read for an object are let go behind the writer (objects that
            // are read again, and stream data still referred to, come back from the file).
            FinishedWithSlotText(*slot);
            if (i < before.size()) ForgetSaveParse(i, before[i]);
        };

        if (mode == TPDFObjectStreamMode::Preserve) {
            // The members of each object stream of the file, gathered into its new object
            // stream (of the same number) when its first member comes; the rest in slot order.
            std::unordered_map<std::int32_t, std::vector<std::uint32_t>> members;
            for (std::size_t i = 0; i < FSlots.size(); ++i) {
                const std::int32_t container = FSlots[i]->ContainerNumber;
                if (container > 0 && membersLeft.contains(container))
                    members[container].push_back(static_cast<std::uint32_t>(i));
            }
            for (std::size_t i = 0; i < FSlots.size() && ok; ++i) {
                const TPDFIndObj* slot = FSlots[i];
                if (slot->ObjectNumber < 0 || membersLeft.contains(slot->ObjectNumber)) continue;
                const auto group = members.find(slot->ContainerNumber);
                if (slot->ContainerNumber <= 0 || group == members.end()) {
                    writeSlot(i, false);
                    continue;
                }
                if (group->second.empty()) continue; // gathered with its object stream
                for (const std::uint32_t member : group->second) {
                    if (ok && FSlots[member]->ObjectNumber >= 0) writeSlot(member, true);
                }
                if (ok && writer.GatheredMembers() > 0) ok = writer.WriteObjectStream(group->first);
                group->second = {};
                if (const std::size_t at = SlotPosition(group->first); at < before.size())
                    ForgetSaveParse(at, before[at]);
            }
        } else {
            // Slot order, or for new object streams the order of numbers, so that objects
            // near in number (often written together) share an object stream.
            std::vector<std::uint32_t> order;
            if (mode == TPDFObjectStreamMode::Generate) {
                order.reserve(FSlotIndex.size());
                for (const auto& [number, at] : FSlotIndex) order.push_back(at);
            }
            // New object streams are numbered above every number of the document; past the
            // highest number allowed, with the lowest numbers without an object.
            std::int32_t highest = FSlotIndex.empty() ? 0 : std::max(0, FSlotIndex.back().first);
            std::size_t used = 0;
            std::int32_t lowest = 1;
            const auto newNumber = [&]() -> std::int32_t {
                if (highest < MaxObjectNumber) return ++highest;
                for (; used < FSlotIndex.size() && FSlotIndex[used].first <= lowest; ++used) {
                    if (FSlotIndex[used].first == lowest) ++lowest;
                }
                if (lowest > MaxObjectNumber)
                    throw std::runtime_error("no object number is left for an object stream");
                return lowest++;
            };
            for (std::size_t k = 0; k < FSlots.size() && ok; ++k) {
                // Slots made while the save reads objects come last, in slot order.
                const std::size_t i = k < order.size() ? order[k] : k;
                const TPDFIndObj* slot = FSlots[i];
                if (slot->ObjectNumber < 0) continue;
                if (membersLeft.contains(slot->ObjectNumber)) continue;
                const std::int32_t container = slot->ContainerNumber;
                writeSlot(i, true);
                if (container > 0) containerDone(container);
                if (ok && writer.GatheredMembers() >= MaxObjectStreamMembers)
                    ok = writer.WriteObjectStream(newNumber());
            }
            if (ok && writer.GatheredMembers() > 0) ok = writer.WriteObjectStream(newNumber());
        }

        // An object read during the save may prove the copy cannot show what readers show.
        if (!FUnmatchable.empty()) ok = FailSave(FUnmatchable, TPDFErrorKind::DamagedInput);
        if (ok) {
            ok = writer.WriteCrossReference(*crossReference, *FTrailer);
            if (!ok && !crossReference->Reason().empty())
                FailSave(crossReference->Reason(), TPDFErrorKind::Unsupported);
        }
        FWrittenObjects = writer.TakeWritten();
    } catch (...) {
        ok = FailSaveWithCurrentException();
    }
    // Whatever else the save parsed (a length or an object stream read ahead, a save that
    // stopped half-way) goes too: the document is left as the save found it.
    for (std::size_t i = 0; i < before.size() && i < FSlots.size(); ++i)
        ForgetSaveParse(i, before[i]);
    // Bytes read from a file that shrank meanwhile are zeros, not the document: whatever was
    // written is not its copy.
    if (FFileBytes.Changed()) ok = FailSave(KChangedWhileRead, TPDFErrorKind::System);
    FPageTree->SelectPage(currentPage);
    return ok;
}

std::optional<TBytes> TPDFDocument::SaveToBytes() {
    return SaveToBytes(TPDFSaveOptions{});
}

std::optional<TBytes> TPDFDocument::SaveToBytes(const TPDFSaveOptions& options) {
    TBytesOutput output;
    if (!SaveToOutput(output, options)) return std::nullopt;
    return std::move(output.Bytes);
}

bool TPDFDocument::SaveToFileName(std::u16string_view fileName) {
    return SaveToFileName(fileName, TPDFSaveOptions{});
}

bool TPDFDocument::SaveToFileName(std::u16string_view fileName, const TPDFSaveOptions& options) {
    const auto path = Utf16ToUtf8(fileName);
    return path && SaveToPath(*path, options);
}

bool TPDFDocument::SaveToPath(const std::string& path) {
    return SaveToPath(path, TPDFSaveOptions{});
}

bool TPDFDocument::SaveToPath(const std::string& requested, const TPDFSaveOptions& options) {
    FSaveFailure = {};
    if (requested.empty()) return FailSave("no file name was given", TPDFErrorKind::System, ENOENT);
    // Options the document cannot be saved with leave no temporary file behind to remove.
    if (std::string why = SaveOptionsRefusal(options, EncryptionState()); !why.empty())
        return FailSave(std::move(why), TPDFErrorKind::Unsupported);
    // A link is followed, not replaced: the copy takes the name the link leads to.
    const std::string path = FollowLinks(requested);
    const auto [folder, name] = SplitPath(path);
    if (name.empty()) return FailSave("the name is a folder's", TPDFErrorKind::System, EISDIR);

    // A failed system call: its reason, unless the save already said why it stopped.
    const auto fail = [this](int error) {
        if (error != 0) return FailSave(SaveErrorText(error), TPDFErrorKind::System, error);
        if (FSaveFailure.Reason.empty())
            return FailSave("the copy could not be written", TPDFErrorKind::System);
        return false;
    };
    // Only a regular file is ever replaced: a device, a pipe or a socket of that name would
    // be lost for everyone who uses it.
    const TVellixPathKind existing = PathKindOf(path);
    if (existing == TVellixPathKind::Folder || existing == TVellixPathKind::Other)
        return FailSave(existing == TVellixPathKind::Folder
                            ? "a folder of that name exists"
                            : "a file of that name exists that is not a regular file "
                              "(a device, a pipe or a link that leads nowhere), which is "
                              "never replaced",
                        TPDFErrorKind::System,
                        existing == TVellixPathKind::Folder ? EISDIR : EEXIST);
    // The process's file-creation mask applies as for any new file, and a document from a
    // file asks for no bits that file does not have.
    const unsigned mode = FSourceFile.Known ? (0666 & FSourceFile.Mode) : 0666;

    // An unnamed file in the target's folder where the system has them: a process killed
    // during the save leaves nothing behind. It gets a name only when it is whole. Else a new
    // file created exclusively under a random hidden name, kept locked until it has its name
    // or is gone: a later run removes a hidden temporary of this pattern only when no one
    // holds it (a writer that was killed).
    int fd = OpenUnnamedIn(folder, mode);
    std::string temporary;
    if (fd < 0) {
        TTemporaryFile made = CreateTemporaryBeside(folder, name, mode);
        if (made.Fd < 0) return fail(made.Error);
        fd = made.Fd;
        temporary = std::move(made.Name);
    } else {
        LockFileExclusive(fd);
    }

    TFileOutput output(fd);
    bool ok = SaveToOutput(output, options) && output.Flush() &&
              TakeSourcePermissions(fd, path, FSourceFile);
    int error = output.Error();
    // The copy is read back before it takes its name: one that does not read back the same
    // never replaces anything, and never counts as written.
    if (ok) {
        const std::string written =
            temporary.empty() ? "/proc/self/fd/" + std::to_string(fd) : temporary;
        if (std::string why = CheckSavedCopy(written); !why.empty()) {
            ok = FailSave(std::move(why), TPDFErrorKind::DamagedInput);
            error = 0;
        }
    }
    // Nor does a copy of a source that was rewritten or replaced meanwhile: it may hold parts
    // of two versions, or would replace a newer one.
    if (ok && SourceChanged()) {
        ok = FailSave(KChangedWhileRead, TPDFErrorKind::System);
        error = 0;
    }
    FWrittenObjects = {};
    // A copy that took the source's own name is the file that name leads to from now on.
    // The copy's identity is taken before it gets its name, which keeps it (Windows may not
    // tell a renamed file's volume through a handle opened before the rename).
    TVellixFileFacts written;
    const bool identified = ok && !FSourceFile.Path.empty() && [&] {
        const std::optional<TVellixFileFacts> facts = FileFactsOf(fd);
        if (facts) written = *facts;
        return facts.has_value();
    }();
    const auto published = [this, identified, &written]() {
        if (!identified) return;
        const std::optional<TVellixFileFacts> named = FileFactsAt(FSourceFile.Path);
        if (named && SameFile(*named, written)) FSourceFile.Path.clear();
    };
    if (temporary.empty()) {
        if (ok) {
            error = NameUnnamed(fd, path);
            ok = error == 0;
            if (ok) published();
        }
        ok = (CloseFile(fd) == 0) && ok;
        return ok || fail(error);
    }
    // The named temporary stays locked through its rename: the lock goes with the last
    // descriptor, and closing the first reports a failed write (NFS reports them there).
    const int holder = DuplicateFile(fd);
    ok = (CloseFile(fd) == 0) && ok;
    if (ok) {
        error = PublishTemporary(temporary, path);
        ok = error == 0;
        if (ok) published();
    }
    if (!ok) RemoveFile(temporary);
    if (holder >= 0) CloseFile(holder);
    return ok || fail(error);
}

} // namespace vellix
