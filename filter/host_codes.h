// SPDX-License-Identifier: MIT
// The one place where the core's results become the numbers a host reads in
// errorCode, and the one function that writes errorCode.
#pragma once

#include <cstdint>

#include "filter/filter_params.h"
#include "xcf/status.h"

namespace xcf {

// The host's number for a status (0 for kOk).
int32_t HostCodeFor(Status status);

// Stores the host's number for a status in errorCode.
void ReportStatus(FilterParams* params, Status status);

}  // namespace xcf
