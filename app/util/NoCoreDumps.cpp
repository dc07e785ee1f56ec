#include "util/NoCoreDumps.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#endif

namespace sealdoc {

bool KeepOutOfCoreDumps() {
#ifdef _WIN32
    // Windows has no such mark: its error reporting writes a dump of a crashed process only
    // where the machine is set to keep them. Its crash dialog is turned off; false, as the
    // memory is not kept out.
    ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    return false;
#else
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#endif
}

} // namespace sealdoc
