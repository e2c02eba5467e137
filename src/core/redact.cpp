#include "core/redact.hpp"

#include <algorithm>
#include <map>

#include "base/text.hpp"
#include "core/redact_rules.hpp"
#include "core/redact_scan.hpp"
#include "core/redact_sentinel.hpp"

namespace vistrel::core {

namespace {

// The sentinel for a value that is a secret as a whole: its kind's, else `fallback`.
std::string whole_secret(std::string_view value, std::string_view fallback) {
  std::optional<TokenKind> kind = credential_kind(value);
  return std::string(kind ? kind_sentinel(*kind) : fallback);
}

// Rewrites `text` in place, and only when it held a secret.
void redact_in_place(std::string& text) {
  if (std::optional<std::string> masked = mask_secrets(text)) text = std::move(*masked);
}

void redact_optional(std::optional<std::string>& field) {
  if (field) redact_in_place(*field);
}

bool is_password_node(const model::UiNode& node) {
  auto marks_password = [](std::string_view state) {
    return base::ascii_iequals(state, "password") || base::ascii_iequals(state, "protected");
  };
  return base::ascii_iequals(node.role, "password") ||
         std::any_of(node.states.begin(), node.states.end(), marks_password);
}

// A value whose key or header name is known, rewritten; nothing when it stays as it is.
std::optional<std::string> field_redaction(std::string_view key, std::string_view value) {
  std::string_view trimmed = base::trim_white_space(value);
  if (is_redacted_sentinel(trimmed)) {
    return trimmed.size() == value.size() ? std::nullopt : std::optional(std::string(trimmed));
  }
  if (is_sensitive_header(key)) return whole_secret(trimmed, REDACTED_HEADER);
  if (is_sensitive_key(key) && !is_inert_value(trimmed, is_code_key(key))) {
    return whole_secret(trimmed, REDACTED);
  }
  std::optional<std::string> text = mask_secrets(value);
  if (!text) return std::nullopt;
  // A value that became a sentinel alone is given bare, as a second pass would give it.
  std::string_view redacted = base::trim_white_space(*text);
  if (is_redacted_sentinel(redacted)) return std::string(redacted);
  return text;
}

void redact_field_in_place(std::string_view key, std::string& value) {
  if (std::optional<std::string> redacted = field_redaction(key, value)) {
    value = std::move(*redacted);
  }
}

void redact_head(model::TargetMeta& head) {
  redact_in_place(head.label);
  redact_optional(head.url);
  redact_optional(head.title);
  for (auto& [key, value] : head.extra) redact_field_in_place(key, value);
}

// The value is judged by the name before or after the name's redaction, whichever is sensitive,
// so that a second pass, which sees only the redacted name, reaches the same verdict.
void redact_node(model::UiNode& node) {
  std::optional<std::string> name = mask_secrets(node.name);
  if (node.value) {
    std::string_view key = !name || is_sensitive_key(node.name) ? std::string_view(node.name)
                                                                : std::string_view(*name);
    if (is_password_node(node)) {
      *node.value = std::string(REDACTED);
    } else {
      redact_field_in_place(key, *node.value);
    }
  }
  if (name) node.name = std::move(*name);
}

// A node whose value lost a secret shows it again in the nodes inside it (the text of a text
// box, each line of a text area): those lose their names and values.
void redact_ui_nodes(std::vector<model::UiNode>& nodes) {
  std::optional<std::uint16_t> masked_depth;
  for (model::UiNode& node : nodes) {
    if (masked_depth && node.depth > *masked_depth) {
      if (!node.name.empty()) node.name = std::string(REDACTED);
      if (node.value) *node.value = std::string(REDACTED);
      continue;
    }
    masked_depth.reset();
    redact_node(node);
    if (node.value && find_sentinel(*node.value) != std::string::npos) masked_depth = node.depth;
  }
}

// What one entry of a source leaves open for the source's next entries.
enum class OpenRecord { none, private_key_block, form_part };

// Inside a private-key block: masked to its end line, or whole when that is still to come.
OpenRecord redact_block_entry(std::string& message) {
  std::size_t footer = private_key_footer_end(message, 0);
  std::string rest = footer == NOT_FOUND ? std::string() : message.substr(footer);
  OpenRecord open = footer == NOT_FOUND || leaves_private_key_block_open(rest)
                        ? OpenRecord::private_key_block
                        : OpenRecord::none;
  message = std::string(REDACTED) + redact_text(rest);
  return open;
}

// Between a secret form field's disposition and its body: header lines pass, the body goes.
OpenRecord redact_form_part_entry(std::string& message) {
  if (is_form_part_header(message)) return OpenRecord::form_part;
  message = std::string(REDACTED);
  return OpenRecord::none;
}

OpenRecord redact_plain_entry(std::string& message) {
  OpenRecord open = leaves_private_key_block_open(message) ? OpenRecord::private_key_block
                    : names_secret_form_part(message)      ? OpenRecord::form_part
                                                           : OpenRecord::none;
  redact_in_place(message);
  return open;
}

// A record that a source wrote over several entries (a private-key block, a multipart form
// part) is masked from the entry that opens it to the one that closes it, or to the source's
// last entry.
void redact_log_entries(std::vector<model::LogEntry>& entries) {
  std::map<std::string, OpenRecord, std::less<>> open_records;
  for (model::LogEntry& entry : entries) {
    OpenRecord& open = open_records[entry.source];
    switch (open) {
      case OpenRecord::private_key_block:
        open = redact_block_entry(entry.message);
        break;
      case OpenRecord::form_part:
        open = redact_form_part_entry(entry.message);
        break;
      case OpenRecord::none:
        open = redact_plain_entry(entry.message);
        break;
    }
    redact_optional(entry.location);
  }
}

void redact_request(model::NetRequest& request) {
  redact_in_place(request.url);
  redact_optional(request.error);
  for (auto& [name, value] : request.headers) redact_field_in_place(name, value);
  redact_optional(request.body_preview);
}

// A cookie's value never survives; only an existing sentinel is kept, trimmed.
std::string redact_cookie_value(std::string_view value) {
  std::string_view trimmed = base::trim_white_space(value);
  if (is_redacted_sentinel(trimmed)) return std::string(trimmed);
  return whole_secret(trimmed, REDACTED);
}

void redact_item(model::StorageItem& item) {
  redact_optional(item.scope);
  if (item.kind == model::StorageKind::cookie) {
    item.value = redact_cookie_value(item.value);
  } else {
    redact_field_in_place(item.key, item.value);
  }
  for (std::string& flag : item.flags) redact_in_place(flag);
}

}  // namespace

std::string redact_text(std::string_view text) {
  std::optional<std::string> masked = mask_secrets(text);
  return masked ? std::move(*masked) : std::string(text);
}

std::string redact_url(std::string_view text) { return redact_text(text); }

std::string redact_cut_text(std::string_view text) {
  // A cut marked with an ellipsis ends before it.
  bool marked = text.ends_with(base::kEllipsis);
  if (marked) text.remove_suffix(base::kEllipsis.size());
  std::optional<std::string> masked = mask_secrets(text, TextEnd::cut);
  std::string out = masked ? std::move(*masked) : std::string(text);
  if (marked) out += base::kEllipsis;
  return out;
}

std::string redact_field(std::string_view key, std::string_view value) {
  std::optional<std::string> redacted = field_redaction(key, value);
  return redacted ? std::move(*redacted) : std::string(value);
}

void redact_snapshot(model::Snapshot& snapshot) {
  redact_head(snapshot.target);
  redact_ui_nodes(snapshot.ui.nodes);
  redact_log_entries(snapshot.logs.entries);
  for (model::NetRequest& request : snapshot.network.requests) redact_request(request);
  for (model::StorageItem& item : snapshot.storage.items) redact_item(item);
  for (std::string& warning : snapshot.warnings) redact_in_place(warning);
  snapshot.redacted = true;
}

}  // namespace vistrel::core
