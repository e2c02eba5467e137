#include "core/target_redaction.hpp"

#include "core/redact.hpp"

namespace vistrel::core {

namespace {

// A URL, or a text that holds one.
std::string redact_url_or_text(std::string_view text) { return redact_text(redact_url(text)); }

}  // namespace

void redact_target_entries(std::span<model::TargetEntry> entries) {
  for (model::TargetEntry& entry : entries) {
    entry.id = redact_url(entry.id);
    entry.title = redact_url_or_text(entry.title);
    entry.detail = redact_url_or_text(entry.detail);
    if (entry.cdp_endpoint) entry.cdp_endpoint = redact_url(*entry.cdp_endpoint);
  }
}

}  // namespace vistrel::core
