// SPDX-License-Identifier: MIT
#include "tools/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace xcfimport {

// Draws a bar that stays on one line of standard error: Update starts with a carriage return and
// prints no newline, so each draw covers the last. Begin ends the previous bar before starting its
// own.
bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void Progress::Begin(std::string label) {
  End();
  label_ = std::move(label);
  // No clamped percent equals -1, so the Update(0) below does draw.
  percent_ = -1;
  Update(0);
}

void Progress::Update(int32_t percent) {
  if (!enabled_) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == percent_) return;
  percent_ = percent;
  constexpr int kBarWidth = 24;
  char bar[kBarWidth + 1];
  const int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  fprintf(stderr, "\r%-48.48s [%s] %3d%%", label_.c_str(), bar, percent);
  fflush(stderr);
  shown_ = true;
}

void Progress::End() {
  if (!enabled_ || !shown_) return;
  // As wide as Update's output: 48 of label, 2 for " [", 24 of bar, 6 for "] 100%".
  fprintf(stderr, "\r%*s\r", 48 + 2 + 24 + 6, "");
  fflush(stderr);
  shown_ = false;
}

}  // namespace xcfimport
