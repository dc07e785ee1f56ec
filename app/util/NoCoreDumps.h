// Keeps the process's memory, where passwords and keys live while a run goes on, out of core
// dumps: a crash must not leave them in a file on the disk. The process is marked
// non-dumpable, which also keeps other processes of the same user from attaching to it or
// reading its memory.
#pragma once

namespace sealdoc {

// False when the system refused (the process then runs as before).
bool KeepOutOfCoreDumps();

} // namespace sealdoc
