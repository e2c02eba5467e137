#include "cdp/sections/page_meta.hpp"

#include <cmath>

#include "base/text.hpp"
#include "cdp/page_scripts.hpp"
#include "cdp/sections/protocol_json.hpp"

namespace vistrel::cdp {
namespace {

std::uint32_t clamp_u32(double number) {
  double rounded = std::round(number);
  if (rounded >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(rounded);
}

const json::Value* first_member(const json::Value* holder,
                                std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const json::Value* found = member(holder, key)) return found;
  }
  return nullptr;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || base::trim_white_space(*text).empty();
}

}  // namespace

void apply_page_info(const json::Value& info, model::TargetMeta& meta) {
  if (!info.is_object()) return;
  const std::string* url = member_string(&info, "url");
  if (url != nullptr && !url->empty()) meta.url = *url;
  const std::string* title = member_string(&info, "title");
  if (title != nullptr && !title->empty()) {
    // A label taken from the target list reads as the page's own title: the list cuts long
    // titles, maybe inside a secret that redaction could then no longer see whole.
    if (meta.title && meta.label == *meta.title) meta.label = *title;
    meta.title = *title;
  }
  std::optional<std::uint64_t> width = member_u64(&info, "width");
  std::optional<std::uint64_t> height = member_u64(&info, "height");
  if (width && height && *width != 0 && *height != 0) {
    meta.viewport =
        std::pair(static_cast<std::uint32_t>(std::min<std::uint64_t>(*width, UINT32_MAX)),
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(*height, UINT32_MAX)));
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> layout_viewport(const json::Value& result) {
  const json::Value* viewport =
      first_member(&result, {"cssLayoutViewport", "layoutViewport", "visualViewport"});
  const json::Value* width = first_member(viewport, {"clientWidth", "width"});
  const json::Value* height = first_member(viewport, {"clientHeight", "height"});
  std::optional<double> w = width == nullptr ? std::nullopt : width->as_f64();
  std::optional<double> h = height == nullptr ? std::nullopt : height->as_f64();
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return std::pair(clamp_u32(*w), clamp_u32(*h));
}

void fill_blank_label(model::TargetMeta& meta) {
  if (!base::trim_white_space(meta.label).empty()) return;
  if (!is_blank(meta.title)) {
    meta.label = *meta.title;
  } else if (!is_blank(meta.url)) {
    meta.label = *meta.url;
  }
}

CdpValueCall send_page_meta(CdpClient& client, const CallBudget& budget) {
  return cdp_send_evaluate(client, PAGE_INFO_SCRIPT, false, budget);
}

CdpResult<void> collect_page_meta(CdpClient& client, const CdpValueCall& page_info,
                                  const CallBudget& budget, model::TargetMeta& meta) {
  auto info = cdp_await_evaluate(client, page_info);
  if (!info) return base::fail(std::move(info).error());
  if (*info) apply_page_info(**info, meta);
  if (!meta.viewport) {
    auto metrics =
        cdp_call(client, "Page.getLayoutMetrics", json::Value(json::Value::Object{}), budget);
    if (!metrics) return base::fail(std::move(metrics).error());
    if (*metrics) {
      if (auto viewport = layout_viewport(metrics->value())) meta.viewport = viewport;
    }
  }
  fill_blank_label(meta);
  return {};
}

}  // namespace vistrel::cdp
