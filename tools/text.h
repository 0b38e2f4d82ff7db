// SPDX-License-Identifier: MIT
// Text the filter hands over, and names made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xcfimport {

// Reads up to maxUnits little-endian UTF-16 units at `at`, stopping at a 0
// unit, and returns them as UTF-8. A lone surrogate (a pair cut in two by
// truncation, say) becomes U+FFFD.
std::string Utf8FromUtf16Le(const uint8_t* at, size_t maxUnits);

// The NUL-terminated bytes at `at`, at most maxBytes of them.
std::string BytesUntilNul(const uint8_t* at, size_t maxBytes);

// A piece of a file name from a layer or channel name: letters, digits, '.',
// '_' and '-' stay, every other character becomes one '_', a '.' right after a
// '.' becomes '_' (never ".."), at most kMaxNamePart characters. Never holds a
// path separator.
constexpr size_t kMaxNamePart = 48;
std::string SanitisedNamePart(const std::string& utf8);

}  // namespace xcfimport
