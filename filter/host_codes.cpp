// SPDX-License-Identifier: MIT
#include "filter/host_codes.h"

namespace xcf {

namespace {

// One row of the table below; the mapping is many-to-one, so a code cannot be turned back into its
// status.
struct CodeFor {
  Status status;
  int32_t code;
};

// Several results share a number: hosts have always seen them so.
constexpr CodeFor kHostCodes[] = {
    {Status::kOk, kOk},
    {Status::kShortRead, kErrShortRead},
    {Status::kBadImageProperties, kErrImageProperties},
    {Status::kBadLayerProperties, kErrLayerProperties},
    {Status::kBadHierarchy, kErrRowRefused},
    {Status::kBadTileData, kErrTileData},
    {Status::kNoMemory, kErrNoMemory},
    {Status::kNotXcf, kErrNotXcf},
    {Status::kNoSuchObject, kErrNotXcf},
    {Status::kUnsupportedObject, kErrNotXcf},
    {Status::kBadRequest, kErrNotXcf},
    {Status::kRefusedByHost, kErrRowRefused},
    {Status::kHostCode, kErrHostCode},
};

}  // namespace

int32_t HostCodeFor(Status status) {
  for (const CodeFor& entry : kHostCodes) {
    if (entry.status == status) return entry.code;
  }
  // Reached by a status that has no row in the table: the host then hears out of memory.
  return kErrNoMemory;
}

// Overwrites whatever errorCode held, so the last report wins: a short read noted during delivery
// stays when the request succeeds, while a failing one has FilterEntry store its own status over
// it.
void ReportStatus(FilterParams* params, Status status) { params->errorCode = HostCodeFor(status); }

}  // namespace xcf
