// SPDX-License-Identifier: MIT
// A one-line progress bar on standard error, fed by the percent the filter
// hands over with every row.
#pragma once

#include <cstdint>
#include <string>

namespace xcfimport {

bool StandardErrorIsTerminal();

class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  ~Progress() { End(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Begin(std::string label);
  void Update(int32_t percent);
  void End();  // clears the line

 private:
  bool enabled_;
  bool shown_ = false;
  int32_t percent_ = -1;
  std::string label_;
};

}  // namespace xcfimport
