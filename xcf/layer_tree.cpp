// SPDX-License-Identifier: MIT
#include "xcf/layer_tree.h"

#include <cstddef>
#include <new>
#include <vector>

namespace xcf {

namespace {

constexpr int32_t kTopLevel = -1;

// The children of every container in the order GIMP appends them: the top
// level, and each group by its file position.
class Containers {
 public:
  explicit Containers(int32_t count) : groups_(static_cast<size_t>(count)) {}

  std::vector<int32_t>& Of(int32_t container) {
    return container == kTopLevel ? top_ : groups_[static_cast<size_t>(container)];
  }

 private:
  std::vector<int32_t> top_;
  std::vector<std::vector<int32_t>> groups_;
};

// The group a path leads to: every element but the last picks a child of the
// container reached so far, and each pick must be a group. -2 when it fails.
int32_t ParentByPath(Containers& containers, const TreeEntry* entries, const uint32_t* path, uint32_t length,
                     uint32_t firstShift) {
  int32_t container = kTopLevel;
  for (uint32_t i = 0; i + 1 < length; ++i) {
    uint32_t index = path[i];
    if (i == 0) index -= firstShift;  // wraps past 0 to an index no container has
    const std::vector<int32_t>& children = containers.Of(container);
    if (index >= children.size()) return -2;
    const int32_t child = children[index];
    if (!entries[child].group) return -2;
    container = child;
  }
  return container;
}

}  // namespace

bool PlaceLayers(const TreeEntry* entries, int32_t count, TreePlace* places) {
  try {
    Containers containers(count);
    // GIMP adds the floating selection after every other layer, so while one
    // has been read, the top-level positions of the paths after it are one
    // too high.
    uint32_t shift = 0;
    for (int32_t i = 0; i < count; ++i) {
      const TreeEntry& entry = entries[i];
      places[i] = TreePlace{kTopLevel, 0, 0, false};
      if (entry.floating) {
        shift = 1;
        continue;
      }
      if (!entry.inStack) continue;
      int32_t parent = kTopLevel;
      if (entry.pathLength > kMaxTreeDepth) {
        places[i].unresolved = true;
      } else if (entry.pathLength > 0) {
        parent = ParentByPath(containers, entries, entry.path, entry.pathLength, shift);
        if (parent == -2) {
          parent = kTopLevel;
          places[i].unresolved = true;
        }
      }
      containers.Of(parent).push_back(i);
      places[i].parent = parent;
      if (parent != kTopLevel) {
        places[i].depth = places[parent].depth + 1;
        ++places[parent].childCount;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace xcf
