#pragma once

// The UI section of a web target: the accessibility tree first, then the DOM, then the walker
// script; the first source that keeps a node replaces the snapshot's UI section.

#include <cstdint>

#include "cdp/client.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

// The accessibility-tree call, sent ahead of collect_ui_section.
CdpPendingCall send_ui_section(CdpClient& client, Deadline overall, std::uint64_t timeout_ms);
// Fails only on a transport failure, leaving the snapshot untouched; when no source keeps a
// node the section stays as it was. The fallbacks are asked only once the tree kept nothing.
// With `mask_cut_texts` (redaction on), a name or value the walker script cut has a partial
// secret at its cut end masked.
CdpResult<void> collect_ui_section(CdpClient& client, const CdpPendingCall& accessibility,
                                   Deadline overall, std::uint64_t timeout_ms, bool mask_cut_texts,
                                   model::Snapshot& snapshot);

}  // namespace vistrel::cdp
