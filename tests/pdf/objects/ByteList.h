// Bytes from a list of values, so that test cases read as the hex they stand for.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <initializer_list>

namespace fixture {

inline vellix::TBytes Bytes(std::initializer_list<int> values) {
    vellix::TBytes bytes;
    for (const int v : values) bytes += static_cast<char>(v);
    return bytes;
}

} // namespace fixture
