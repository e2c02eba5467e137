#include "core/target_redaction.hpp"

#include "core/redact.hpp"

namespace vistrel::core {

void redact_target_entries(std::span<model::TargetEntry> entries) {
  for (model::TargetEntry& entry : entries) {
    entry.id = redact_url(entry.id);
    entry.title = redact_text(entry.title);
    entry.detail = redact_text(entry.detail);
    if (entry.cdp_endpoint) entry.cdp_endpoint = redact_url(*entry.cdp_endpoint);
  }
}

}  // namespace vistrel::core
