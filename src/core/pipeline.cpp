/*
 * Runs the collectors over one snapshot between two checks of its target, then caps and redacts
 * what they gathered. A denial ends the run, while other failures are kept as warnings.
 */
#include "core/pipeline.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/denylist.hpp"
#include "core/redact.hpp"

namespace vistrel::core {

namespace {

base::Result<void, CollectError> check_named_paths(const CaptureRequest& request) {
  // Log paths come before storage folders, and the first denial is the one returned.
  for (const auto* paths : {&request.log_paths, &request.storage_dirs}) {
    for (const auto& path : *paths) {
      if (auto check = check_path_denied(path); !check) return check;
    }
  }
  return {};
}

base::Result<void, CollectError> denied_after_collecting(CollectError denial,
                                                         model::Snapshot& snapshot) {
  clear_captured_sections(snapshot);
  return base::fail(std::move(denial));
}

}  // namespace

base::Result<void, CollectError> run_capture(const CollectorList& collectors,
                                             const CaptureRequest& request,
                                             model::Snapshot& snapshot) {
  if (auto check = check_target_meta_denied(snapshot.target); !check) return check;
  if (auto check = check_named_paths(request); !check) return check;

  std::size_t successes = 0;
  std::optional<CollectError> last_failure;
  for (Collector& collector : collectors) {
    auto collected = collector.collect(request, snapshot);
    if (collected) {
      ++successes;
    } else if (collected.error().kind == CollectError::Kind::Denied) {
      return denied_after_collecting(std::move(collected).error(), snapshot);
    } else {
      // The error's text is read before the error is moved into `last_failure`.
      snapshot.warnings.push_back(
          fmt::format("collector `{}` failed: {}", collector.name(), collected.error().text()));
      last_failure = std::move(collected).error();
    }
  }

  // A collector may have changed the target, for instance by filling in its executable, so the
  // check made at the start no longer covers it.
  if (auto check = check_target_meta_denied(snapshot.target); !check) {
    return denied_after_collecting(std::move(check).error(), snapshot);
  }
  // An empty list succeeds. Otherwise no success means that at least one failure was stored, since
  // denials have returned, so `last_failure` holds a value.
  if (!collectors.empty() && successes == 0) return base::fail(std::move(*last_failure));

  // Runs before redaction, which then works on the capped lists.
  model::enforce_section_caps(snapshot);
  if (request.redact) {
    redact_snapshot(snapshot);
  } else {
    snapshot.redacted = false;
  }
  return {};
}

void clear_captured_sections(model::Snapshot& snapshot) {
  snapshot.ui.nodes.clear();
  snapshot.logs.entries.clear();
  snapshot.network.requests.clear();
  snapshot.network.sockets.clear();
  snapshot.storage.items.clear();
}

}  // namespace vistrel::core
