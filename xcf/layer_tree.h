// SPDX-License-Identifier: MIT
// The layer tree as GIMP builds it when it loads a file: the file lists every
// layer depth first, a group before its children and the top of each stack
// first; each layer inside a group carries its item path, the positions of
// its ancestors from the top level down and its own position last.
#pragma once

#include <cstdint>

namespace xcf {

// Deepest item path the tree follows; a deeper one cannot be placed.
constexpr uint32_t kMaxTreeDepth = 1024;

struct TreeEntry {
  bool group;
  bool floating;  // the floating selection: listed, but not in the stack
  bool inStack;   // false for a layer GIMP cannot load (its type is unknown)
  const uint32_t* path;
  uint32_t pathLength;
};

struct TreePlace {
  int32_t parent;  // file position of the enclosing group, -1 at the top level
  uint32_t depth;
  uint32_t childCount;
  bool unresolved;  // the path names no group: placed at the top level
};

// Places `count` layers given in file order. false when memory ran out.
bool PlaceLayers(const TreeEntry* entries, int32_t count, TreePlace* places);

}  // namespace xcf
