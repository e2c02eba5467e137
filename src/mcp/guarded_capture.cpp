/*
 * Runs one capture between two sets of checks and reduces any failure to its message text. The
 * request is checked before the backend is called, so a refused request never reaches it; the
 * returned snapshot then has its target checked, its sections capped and, if asked for, its
 * contents redacted, in that order.
 */
#include "mcp/guarded_capture.hpp"

#include <optional>
#include <utility>

#include "core/denylist.hpp"
#include "core/redact.hpp"

namespace vistrel::mcp {
namespace {

// The text as sent, untrimmed, is named in the refusal.
core::DenyCheck check_text_denied(const std::optional<std::string>& text) {
  // An absent text passes.
  if (text && core::is_denied_text(*text)) {
    return base::fail(core::CollectError::denied(*text, std::string(core::DENY_REASON_PROTECTED)));
  }
  return {};
}

// Stops at the first refusal, in the order target, cdp, log paths, storage directories, so only
// that one is reported.
core::DenyCheck check_request_denied(const core::CaptureRequest& request) {
  if (auto refused = check_text_denied(request.target); !refused) return refused;
  if (auto refused = check_text_denied(request.cdp); !refused) return refused;
  for (const auto& path : request.log_paths) {
    if (auto refused = core::check_path_denied(path); !refused) return refused;
  }
  for (const auto& dir : request.storage_dirs) {
    if (auto refused = core::check_path_denied(dir); !refused) return refused;
  }
  return {};
}

}  // namespace

base::Result<model::Snapshot, std::string> guarded_capture(const core::CaptureRequest& request,
                                                           const core::CaptureBackend& backend) {
  if (auto refused = check_request_denied(request); !refused) {
    return base::fail(refused.error().text());
  }
  auto captured = backend.capture_target(request);
  if (!captured) return base::fail(captured.error().text());
  model::Snapshot snapshot = std::move(captured).value();
  // The request may not reveal what it selects, so the target actually captured is checked too.
  if (auto refused = core::check_target_meta_denied(snapshot.target); !refused) {
    return base::fail(refused.error().text());
  }
  model::enforce_section_caps(snapshot);
  if (request.redact) {
    core::redact_snapshot(snapshot);
  } else {
    // Overwrites whatever flag the backend set, as no redaction was done here.
    snapshot.redacted = false;
  }
  return snapshot;
}

}  // namespace vistrel::mcp
