#include "util/SecureWipe.h"

namespace sealdoc {

void WipeBytes(void* bytes, std::size_t count) {
    // Each store goes through a volatile pointer, so none of them can be dropped as dead.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

} // namespace sealdoc
