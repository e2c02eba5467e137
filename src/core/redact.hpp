#pragma once

// Secret redaction: rewrites every text of a snapshot that can carry a credential, leaving a
// sentinel that names the kind of what was removed. Redacting redacted text changes nothing.
// Patterns are compiled once per process on first use and shared; every function may run on
// any thread. Nothing here fails: should the regular-expression engine give up on a text (a
// match or stack limit), that whole text is replaced by "<REDACTED>" rather than let through.

#include <optional>
#include <string>
#include <string_view>

#include "core/redact_sentinel.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

bool is_sensitive_key(std::string_view key);
bool is_sensitive_header(std::string_view name);
// The kind of credential the trimmed value holds. A value the engine cannot judge counts as
// `api_key`, so that a caller redacts it.
std::optional<TokenKind> classify_token(std::string_view value);

// Free text.
std::string redact_text(std::string_view text);
// A URL or URL-like text.
std::string redact_url(std::string_view text);
// A value whose key or header name is known.
std::string redact_field(std::string_view key, std::string_view value);
// A text whose end was cut at a length limit: when the cut lands inside what may be a secret
// (URL user information before its `@`, a provider key or token below its minimum length, a JSON
// web token before its third piece, a sensitive key's value), that partial secret is masked too;
// the rest of the text is redacted as `redact_text` does.
std::string redact_cut_text(std::string_view text);
// JWTs, bearer and basic credentials and provider keys anywhere in the text.
std::string redact_token_patterns(std::string_view text);

// Rewrites every text field that can carry a secret and sets `redacted`.
void redact_snapshot(model::Snapshot& snapshot);

}  // namespace vistrel::core
