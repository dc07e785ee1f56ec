// The process-wide random source: initialisation vectors of AES-encrypted strings and streams,
// and the random key material of the AES-256 security handler.
#pragma once

#include "pdf/objects/VellixBytes.h"

#include <cstddef>
#include <cstdint>

namespace vellix {

// `count` bytes from the random source. Safe to call from several threads at once.
TBytes RandomBytes(std::size_t count);

// Fills `out` with `count` bytes from the random source.
void RandomFill(void* out, std::size_t count);

// Replaces the operating-system seed with `seed`, so that everything drawn afterwards (and thus
// an encrypted save) is repeatable byte for byte. For tests and reproducible output only: the
// stream is fully determined by the 64-bit seed.
void SeedRandomSource(std::uint64_t seed);

} // namespace vellix
