// Overwrites secrets (passwords, keys) before their memory is given back, in a way the compiler
// may not leave out as a store that nothing reads.
#pragma once

#include <cstddef>

namespace sealdoc {

void WipeBytes(void* bytes, std::size_t count);

} // namespace sealdoc
