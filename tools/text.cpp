// SPDX-License-Identifier: MIT
#include "tools/text.h"

namespace xcfimport {

namespace {

// Picks the shortest UTF-8 form by range and checks nothing else, so surrogates must be paired or
// replaced before they get here.
void AppendUtf8(std::string* out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out->push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    // U+00E9 gives 0xC3 0xA9: the top bits go into the lead byte, the low six into the
    // continuation byte.
    out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Plain ASCII ranges, so the locale has no say and a UTF-8 lead byte is refused.
bool KeptInFileName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string Utf8FromUtf16Le(const uint8_t* at, size_t maxUnits) {
  std::string out;
  // Joining single bytes needs no alignment of `at` and works on any host byte order.
  auto unitAt = [at](size_t i) { return static_cast<uint32_t>(at[2 * i] | (at[2 * i + 1] << 8)); };
  for (size_t i = 0; i < maxUnits; ++i) {
    const uint32_t unit = unitAt(i);
    if (unit == 0) break;
    // The bound is tested before the next unit is read, so a high surrogate in the last unit
    // counts as lone.
    if (IsHighSurrogate(unit) && i + 1 < maxUnits && IsLowSurrogate(unitAt(i + 1))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(&out, 0xFFFD);
    } else {
      AppendUtf8(&out, unit);
    }
  }
  return out;
}

std::string BytesUntilNul(const uint8_t* at, size_t maxBytes) {
  size_t n = 0;
  while (n < maxBytes && at[n] != 0) ++n;
  // The explicit length matters where no NUL was found within maxBytes.
  return std::string(reinterpret_cast<const char*>(at), n);
}

std::string SanitisedNamePart(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size() && out.size() < kMaxNamePart; ++i) {
    const char c = utf8[i];
    // A multi-byte character counts once: its continuation bytes are skipped.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    // Compares with the output, not the input, so "..." becomes "._.".
    if (!KeptInFileName(c) || (c == '.' && !out.empty() && out.back() == '.')) {
      out.push_back('_');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace xcfimport
