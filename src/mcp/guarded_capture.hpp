#pragma once

// A capture for the tools: the selector, endpoint and named paths pass the denylist before the
// backend is asked, and the target check, the caps and the redaction are applied again to what
// the backend returns.

#include <string>

#include "base/result.hpp"
#include "core/capture_backend.hpp"
#include "core/capture_request.hpp"
#include "model/snapshot.hpp"

namespace vistrel::mcp {

// The finished snapshot, or the message of the first refusal or failure.
base::Result<model::Snapshot, std::string> guarded_capture(const core::CaptureRequest& request,
                                                           const core::CaptureBackend& backend);

}  // namespace vistrel::mcp
