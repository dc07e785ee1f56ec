#include "util/NoCoreDumps.h"

#include <sys/prctl.h>

namespace sealdoc {

bool KeepOutOfCoreDumps() {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace sealdoc
