// Putting a new file in place without ever leaving a partial one under its name: the file a
// name really leads to (links followed), a hidden temporary beside it, created exclusively and
// locked while it is written, and the rename that gives the finished temporary the name. The
// saved documents and the application's report files are published the same way.
#pragma once

#include <string>
#include <utility>

namespace vellix {

// The file a path names: the end of its chain of links (a relative target read from the
// link's folder), or the path itself. A link is followed, never replaced.
std::string FollowLinks(std::string path);

// The folder part of a path ("." when there is none, "/" for the root) and the name part. On
// Windows a backslash separates too, and a drive's "C:" or "C:\" is a folder.
std::pair<std::string, std::string> SplitPath(const std::string& path);

// A hidden temporary name beside the target: "FOLDER/.NAME.XXXXXXXX.tmp", or
// "FOLDER/.sealdoc.XXXXXXXX.tmp" when that would be longer than file systems take.
std::string TemporaryName(const std::string& folder, const std::string& name, unsigned random);

// An unnamed file in folder (so that its final name stays on one file system), where the file
// system has them: a process killed while writing it leaves nothing behind. Its descriptor,
// or -1 where the system has none (CreateTemporaryBeside is then the way).
int OpenUnnamedIn(const std::string& folder, unsigned mode);

// Gives an unnamed file (OpenUnnamedIn) the name path: in one step that fails when the name
// exists; replacing a file goes through a hidden name and a rename, after the new bytes
// reached the disk. 0, or the system's error number.
int NameUnnamed(int fd, const std::string& path);

// A temporary made by CreateTemporaryBeside: its descriptor (locked, so that a later run
// removes such a file only when no one holds it) and name, or the system's error number.
struct TTemporaryFile {
    int Fd = -1;
    std::string Name;
    int Error = 0;
};

// Creates a new hidden temporary in folder for a file called name, with mode (before the
// file-creation mask); a few random names are tried before giving up.
TTemporaryFile CreateTemporaryBeside(const std::string& folder, const std::string& name,
                                     unsigned mode);

// Gives the complete temporary file the name path: in one step that fails when the name
// exists, or, when it does exist, by a rename after the temporary's bytes reached the disk
// (a crash must not leave the old file replaced by an unwritten one). 0, or the system's
// error number.
int PublishTemporary(const std::string& temporary, const std::string& path);

} // namespace vellix
