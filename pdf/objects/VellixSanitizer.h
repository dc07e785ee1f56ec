// Whether this build runs under AddressSanitizer: code that changes its memory habits there
// (objects allocated one by one, no cap on the address space) asks this one place.
#pragma once

namespace vellix {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool AddressSanitizerBuild = true;
#else
inline constexpr bool AddressSanitizerBuild = false;
#endif
#else
inline constexpr bool AddressSanitizerBuild = false;
#endif

} // namespace vellix
