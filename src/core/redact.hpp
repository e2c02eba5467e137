#pragma once

// Secret redaction of a snapshot and of single texts: every text that can carry a credential is
// rewritten, a sentinel (core/redact_sentinel.hpp) naming the kind of what was removed.
// Redacting redacted text changes nothing. Every function may run on any thread and never
// fails; the rules live in redact_rules and the walk over a text in redact_scan.

#include <string>
#include <string_view>

#include "model/snapshot.hpp"

namespace vistrel::core {

// Free text, URLs among it.
std::string redact_text(std::string_view text);
// A URL or URL-like text. URLs are free text to the walk, so that a query parameter and an
// assignment take one path: this gives what `redact_text` gives.
std::string redact_url(std::string_view text);
// A value whose key or header name is known: under a sensitive key or header the whole value is
// the secret (unless it is inert, a boolean or a count), otherwise it is free text.
std::string redact_field(std::string_view key, std::string_view value);
// A text whose end was cut at a length limit: when the cut lands inside what may be a secret
// (URL user information before its `@`, a provider key or token below its minimum length, a JSON
// web token before its third piece, a sensitive key's value), that partial secret is masked too;
// the rest of the text is redacted as `redact_text` does.
std::string redact_cut_text(std::string_view text);

// Rewrites every text field that can carry a secret and sets `redacted`. A private-key block
// that a log source wrote over several entries is masked from its first entry to its last; the
// nodes inside a UI node whose value was redacted lose their names and values too.
void redact_snapshot(model::Snapshot& snapshot);

}  // namespace vistrel::core
