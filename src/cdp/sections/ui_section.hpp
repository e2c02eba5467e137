#pragma once

// The UI section of a web target: the accessibility tree first, then the DOM, then the walker
// script; the first source that keeps a node replaces the snapshot's UI section. A source whose
// reply is sure to exceed the message limit is not asked.

#include <optional>

#include "cdp/client.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

// The section's first calls: the page is measured against the message limit, then the first
// tree it allows is asked for, ahead of the other sections' calls.
struct UiCalls {
  std::optional<core::CollectError> failure;  // of the measure: the section fails with it
  std::optional<CdpTextCall> accessibility;   // when its reply may fit
  std::optional<CdpTextCall> dom;             // ahead only when the tree is not asked for
  bool dom_fits = true;
};

UiCalls send_ui_section(CdpClient& client, const CallBudget& budget);
// Fails only on a transport failure, leaving the snapshot untouched; when no source keeps a
// node the section stays as it was. Each source is asked only once the one before kept nothing.
// With `mask_cut_texts` (redaction on), a name or value the walker script cut has a partial
// secret at its cut end masked.
CdpResult<void> collect_ui_section(CdpClient& client, const UiCalls& calls,
                                   const CallBudget& budget, bool mask_cut_texts,
                                   model::Snapshot& snapshot);

}  // namespace vistrel::cdp
