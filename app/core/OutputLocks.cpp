#include "core/OutputLocks.h"

#include "core/OutputName.h"
#include "platform/FileSystem.h"
#include "util/UserText.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace sealdoc {

namespace {

// The library's temporaries end in "." + eight hexadecimal digits + ".tmp"; a name too long
// for that pattern ("." + name + 13 bytes over the file system's 255) uses "sealdoc" instead.
constexpr std::size_t KTemporaryDigits = 8;
constexpr std::string_view KTemporaryTail = ".tmp";
constexpr std::size_t KMaxFileName = 255;
constexpr std::string_view KLongNameStem = "sealdoc";

// A link is followed at most this many times, as the system does.
constexpr int KMaxLinks = 40;

// Lock offsets are kept well inside the range of a file offset.
constexpr std::uint64_t KOffsetMask = (std::uint64_t{1} << 62) - 1;
// The system keeps the locks of one file in a list that every new lock walks: the locks are
// spread over this many files (the top bits of the output's identity choose), so that a run
// of 100,000 outputs does not slow down with each one. A run opens each at most once.
constexpr int KShardBits = 6;
static_assert(TOutputLocks::KLockFiles == 1 << KShardBits);

std::string NameOf(const std::string& path) {
    return path.substr(NameStart(path));
}

// The file a path names: the end of its chain of links, or the path itself. An output that
// is a link is written where the link leads, so its lock is that file's.
std::string FollowLinks(std::string path) {
    for (int step = 0; step < KMaxLinks; ++step) {
        const std::optional<std::string> next = LinkTargetOf(path);
        if (!next) return path;
        path = RootLength(*next) > 0 ? *next : JoinPath(SourceFolderOf(path), *next);
    }
    return path;
}

// FNV-1a, the same in every build, so that runs of different builds agree on the offsets.
std::uint64_t Mix(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
    return hash;
}

// The identity of an output: the device and inode of its folder (on Windows the volume and
// file ID), and its name as the file system compares it.
std::uint64_t OutputHash(const TPathFacts& folder, const std::string& name) {
    const std::uint64_t device = folder.Device;
    const std::uint64_t inode = folder.Inode;
    const std::string compared = ComparedName(name);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    hash = Mix(hash, &device, sizeof device);
    hash = Mix(hash, &inode, sizeof inode);
    hash = Mix(hash, compared.data(), compared.size());
    return hash;
}

std::string FolderIdentity(const TPathFacts& folder) {
    return std::to_string(folder.Device) + ":" + std::to_string(folder.Inode);
}

bool IsHexDigits(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The name part of a temporary's file name ("a.pdf" in ".a.pdf.0123abcd.tmp"), or nothing.
std::optional<std::string_view> TemporaryStem(std::string_view fileName) {
    constexpr std::size_t Fixed = 1 + 1 + KTemporaryDigits + KTemporaryTail.size();
    if (fileName.size() <= Fixed || !fileName.starts_with('.') ||
        !fileName.ends_with(KTemporaryTail))
        return std::nullopt;
    const std::size_t digits = fileName.size() - KTemporaryTail.size() - KTemporaryDigits;
    if (fileName[digits - 1] != '.' || !IsHexDigits(fileName.substr(digits, KTemporaryDigits)))
        return std::nullopt;
    return fileName.substr(1, digits - 2);
}

} // namespace

bool IsTemporaryName(const std::string& fileName) {
    return TemporaryStem(fileName).has_value();
}

bool IsTemporaryOf(const std::string& fileName, const std::string& name) {
    const std::optional<std::string_view> stem = TemporaryStem(fileName);
    if (!stem) return false;
    const bool fits =
        1 + name.size() + 1 + KTemporaryDigits + KTemporaryTail.size() <= KMaxFileName;
    return *stem == (fits ? std::string_view(name) : KLongNameStem);
}

std::size_t RemoveStaleTemporaries(const std::string& folder, std::int64_t beforeSeconds,
                                   std::int64_t beforeNanoseconds) {
    std::size_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator it(FsPath(folder), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = Utf8Of(it->path().filename());
        if (!IsTemporaryName(name)) continue;
        const std::string path = JoinPath(folder, name);
        // One made since the run began may be a writer's that has not locked it yet.
        const TPathFacts named = PathFactsOf(path, false);
        if (named.Kind != TPathKind::Regular || named.MadeSeconds > beforeSeconds ||
            (named.MadeSeconds == beforeSeconds && named.MadeNanoseconds >= beforeNanoseconds))
            continue;
        if (RemoveIfUnlocked(path, named)) ++removed;
    }
    return removed;
}

TOutputLocks::TOutputLocks() {
    FLockFiles.fill(NoLockFile);
    // The clock the file system stamps files with, so that a temporary made after this
    // moment never looks older.
    FileClockNow(FStartSeconds, FStartNanoseconds);
}

TOutputLocks::~TOutputLocks() {
    ReleaseAll();
}

THoldOutcome TOutputLocks::Hold(const std::string& output, int& error) {
    std::lock_guard lock(FMutex);
    error = 0;
    if (FAbandoned) return THoldOutcome::Ending;
    const std::string target = FollowLinks(output);
    const std::string folder = SourceFolderOf(target);
    const TPathFacts status = PathFactsOf(folder);
    if (status.Kind == TPathKind::Missing) {
        error = status.Error;
        return THoldOutcome::NotMade;
    }
    if (status.Kind != TPathKind::Folder) {
        error = ENOTDIR;
        return THoldOutcome::NotMade;
    }
    const std::uint64_t hash = OutputHash(status, NameOf(target));
    if (FHeld.count(hash) == 0) {
        const int shard = static_cast<int>(hash >> (64 - KShardBits));
        TLockHandle& file = FLockFiles[static_cast<std::size_t>(shard)];
        if (file == NoLockFile)
            file = OpenUserLockFile("outputs." + std::to_string(shard) + ".lock");
        if (file == NoLockFile) {
            error = errno;
            return THoldOutcome::NotMade;
        }
        if (const int locked = LockByteOf(file, hash & KOffsetMask); locked != 0) {
            if (locked == EAGAIN) return THoldOutcome::Busy;
            error = locked;
            return THoldOutcome::NotMade;
        }
        FHeld.insert(hash);
    }
    SweepLocked(folder, FolderIdentity(status));
    return THoldOutcome::Held;
}

void TOutputLocks::Sweep(const std::string& folder) {
    std::lock_guard lock(FMutex);
    const TPathFacts status = PathFactsOf(folder);
    if (status.Kind != TPathKind::Folder) return;
    SweepLocked(folder, FolderIdentity(status));
}

void TOutputLocks::SweepLocked(const std::string& folder, const std::string& identity) {
    if (!FSweptFolders.insert(identity).second) return;
    const std::size_t removed = RemoveStaleTemporaries(folder, FStartSeconds, FStartNanoseconds);
    if (removed == 0) return;
    FNotices.push_back("Removed " + std::to_string(removed) +
                       (removed == 1 ? " temporary file" : " temporary files") +
                       " that an interrupted run left in " + Quoted(folder) + ".");
}

std::vector<std::string> TOutputLocks::TakeNotices() {
    std::lock_guard lock(FMutex);
    return std::exchange(FNotices, {});
}

void TOutputLocks::ReleaseLocked() {
    // Closing a lock file drops every lock taken through it.
    for (TLockHandle& file : FLockFiles) {
        CloseLockFile(file);
        file = NoLockFile;
    }
    FHeld.clear();
}

void TOutputLocks::ReleaseAll() {
    std::lock_guard lock(FMutex);
    ReleaseLocked();
    FSweptFolders.clear();
    FAbandoned = false;
}

void TOutputLocks::Abandon() {
    std::lock_guard lock(FMutex);
    FAbandoned = true;
    RemoveOpenTemporaries([](const std::string& name) { return IsTemporaryName(name); });
    ReleaseLocked();
}

} // namespace sealdoc
