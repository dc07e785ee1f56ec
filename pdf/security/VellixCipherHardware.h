// AES-CBC on the processor's AES instructions (x86 AES-NI), used by the cipher when the
// processor has them; the table code stays the portable path and gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellix {

// True when this processor has the AES instructions.
bool HardwareAESAvailable();

// CBC over `count` bytes at `data` in place (`count` a multiple of 16). `roundKeys` is the
// cipher key expansion of FIPS 197 (4 * (rounds + 1) words, first byte in the high bits) and
// rounds is 10, 12 or 14. Only to be called when HardwareAESAvailable().
void HardwareCBCEncrypt(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* iv,
                        std::uint8_t* data, std::size_t count);
void HardwareCBCDecrypt(const std::uint32_t* roundKeys, int rounds, const std::uint8_t* iv,
                        std::uint8_t* data, std::size_t count);

} // namespace vellix
