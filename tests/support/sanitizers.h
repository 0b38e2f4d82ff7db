// SPDX-License-Identifier: MIT
// Whether this build runs under AddressSanitizer: tests that limit the address
// space to make allocations fail skip themselves there, since the sanitizer
// reserves far more address space than any such limit would leave.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
