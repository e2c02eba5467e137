#pragma once

// The walk that finds the secrets of a text: it goes over the text once, left to right, and
// hands each assignment (`key=value`, `key: value`, JSON and dictionary members, XML elements,
// flags, a key word and its value in prose), quoted string, URL, credential-shaped word and
// private-key block it meets to the rules (redact_rules), which decide what is masked. What a
// harmless key's value holds is searched too. Pure and thread-safe; nothing here fails.

#include <optional>
#include <string>
#include <string_view>

#include "core/redact_sentinel.hpp"

namespace vistrel::core {

// Whether the text ends where its source ended or where a length limit cut it; at a cut, what may
// be the start of a secret is masked too.
enum class TextEnd { whole, cut };

// The text with every secret masked, or nothing when it holds none.
std::optional<std::string> mask_secrets(std::string_view text, TextEnd end = TextEnd::whole);

// The kind of credential a value holds anywhere in it: a JSON web token before a Bearer
// credential, before a Basic one, before a key.
std::optional<TokenKind> credential_kind(std::string_view value);

}  // namespace vistrel::core
