#pragma once

// The page's own facts in a web target's head: URL, title and viewport, read in the page with
// the layout metrics as the viewport's fallback, and a blank label filled from them.

#include <cstdint>

#include "cdp/client.hpp"
#include "json/value.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

// The page-info script, sent ahead of collect_page_meta.
CdpValueCall send_page_meta(CdpClient& client, const CallBudget& budget);
// Writes the head field by field from the script's answer and, for a missing viewport, the
// layout metrics; a transport failure keeps what was written before it.
CdpResult<void> collect_page_meta(CdpClient& client, const CdpValueCall& page_info,
                                  const CallBudget& budget, model::TargetMeta& meta);

// The page-info object's url, title and viewport; a label that was the title before follows the
// title. Anything else changes nothing.
void apply_page_info(const json::Value& info, model::TargetMeta& meta);
// The viewport of a Page.getLayoutMetrics result, when it gives a positive width and height.
std::optional<std::pair<std::uint32_t, std::uint32_t>> layout_viewport(const json::Value& result);
// A blank label becomes the title, else the URL, when those are not blank.
void fill_blank_label(model::TargetMeta& meta);

}  // namespace vistrel::cdp
