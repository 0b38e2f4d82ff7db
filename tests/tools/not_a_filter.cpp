// SPDX-License-Identifier: MIT
// A shared library that loads but exports no FilterEntry.
extern "C" int NotAFilter() { return 0; }
