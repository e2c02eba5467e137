#pragma once

// What redaction knows, kept as tables and the judgments made from them: which keys, header
// names and words name a secret, which values are never one, the credential forms services
// publish and the shape of an unnamed one, the command-line flags and signed-URL parameters that
// carry one, and where a private-key block begins and ends. The scanner (redact_scan) finds the
// pieces of a text and asks these rules about them. Every function is pure and thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/text.hpp"
#include "core/redact_sentinel.hpp"

namespace vistrel::core {

inline constexpr std::size_t NOT_FOUND = std::string_view::npos;

// ASCII character classes, looked up for every byte the walk takes.
namespace char_class {
inline constexpr std::uint8_t LOWER = 1, UPPER = 2, DIGIT = 4, UNDERSCORE = 8, DOT_OR_DASH = 16;
inline constexpr std::array<std::uint8_t, 256> TABLE = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = LOWER;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = UPPER;
  for (int c = '0'; c <= '9'; ++c) table[c] = DIGIT;
  table['_'] = UNDERSCORE;
  table['.'] = table['-'] = DOT_OR_DASH;
  return table;
}();
constexpr bool has(char c, std::uint8_t classes) {
  return (TABLE[static_cast<unsigned char>(c)] & classes) != 0;
}
}  // namespace char_class

constexpr bool is_lower(char c) { return char_class::has(c, char_class::LOWER); }
constexpr bool is_upper(char c) { return char_class::has(c, char_class::UPPER); }
constexpr bool is_alnum(char c) {
  return char_class::has(c, char_class::LOWER | char_class::UPPER | char_class::DIGIT);
}
constexpr bool is_hex_digit(char c) { return base::hex_digit_value(c) >= 0; }
// [A-Za-z0-9_]
constexpr bool is_word_char(char c) {
  return char_class::has(
      c, char_class::LOWER | char_class::UPPER | char_class::DIGIT | char_class::UNDERSCORE);
}
// [A-Za-z0-9_.-]
constexpr bool is_token_char(char c) {
  return char_class::TABLE[static_cast<unsigned char>(c)] != 0;
}
bool is_unicode_blank_at(std::string_view text, std::size_t at, std::size_t* length);
// ASCII white space, or the first byte of a Unicode white-space character at `at`; the length of
// the character at `at` is written to `length` when given.
inline bool is_blank_at(std::string_view text, std::size_t at, std::size_t* length = nullptr) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte >= 0x80) return is_unicode_blank_at(text, at, length);
  if (length != nullptr) *length = 1;
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
// The end of the run of blanks (line breaks excluded) that starts at `at`.
std::size_t skip_inline_blanks(std::string_view text, std::size_t at);

// --- Keys and names --------------------------------------------------------------------------

// How a key's words are looked for: anywhere in it (assignments, fields), or only as whole
// segments (a word in prose, where "tokenizer" or "sessions" name no secret).
enum class KeyMatch { contained, whole_segments };

// The key names a secret: one of the key words holds (camelCase and PascalCase split into
// segments first), and its last segment names neither a setting (`token_ttl`,
// `password_min_length`) nor an error type (`TokenExpiredError`).
bool is_sensitive_key(std::string_view key, KeyMatch match = KeyMatch::contained);
// A key whose secret may be a short run of digits (a one-time password).
bool is_code_key(std::string_view key);
// A header whose value is a credential as a whole, whatever its key words.
bool is_sensitive_header(std::string_view name);
// A header line in free text whose rest is masked: a sensitive header name, alone or after "-".
bool is_inline_header(std::string_view name);
// A member that names what the next value-like member (`is_value_key`) of its object holds:
// {"name": "password", "value": "..."}.
bool is_name_key(std::string_view key);
bool is_value_key(std::string_view key);
// A JSON web key is an object with a "kty" member; its members "d", "p", "q", "dp", "dq", "qi"
// (of a private key) and "k" (of a symmetric one) are key material.
bool is_jwk_type_key(std::string_view key);
bool is_jwk_private_member(std::string_view key);

// --- Values ----------------------------------------------------------------------------------

// Never a secret, even under a sensitive key: nothing, a sentinel or placeholder, a boolean or
// null, a short count (unless `code_key`), a bare scheme word, a URL or path (searched on their
// own), a clock time, date or version.
bool is_inert_value(std::string_view value, bool code_key);
// A run that looks like a credential rather than a word or a count: letters mixed with digits
// or symbols, or mixed case, six characters or more. Loose pairs and prose need it.
bool looks_like_secret(std::string_view run);
// A credential after a scheme word: token characters (base64 padding at its end) that look like
// a secret; never a pair such as `expires_in=3600`.
bool looks_like_token(std::string_view run);

// --- Credential forms ------------------------------------------------------------------------

struct Credential {
  std::size_t end = NOT_FOUND;
  std::optional<TokenKind> kind;  // none for key material without a kind of its own
};

// A credential that starts at `at`, a word start: a JSON web token, a published provider key, a
// base64 private key, or (when `run_start`, no token character before it) the generic shape of
// a key. A credential ends at a word boundary.
std::optional<Credential> credential_at(std::string_view text, std::size_t at, bool run_start);
// A credential that starts at `at` and that the end of `text`, a cut, left short of its form.
std::optional<Credential> partial_credential_at(std::string_view text, std::size_t at,
                                                bool run_start);

// The scheme word ("Bearer" or "Basic", any case) that ends at `word_end`, followed by blanks and
// its credential: where the credential ends and its kind; none when the run after the word is
// no credential of the scheme (`Bearer authentication`, `Basic settings`).
struct SchemeCredential {
  std::size_t begin = NOT_FOUND;  // of the credential
  std::size_t end = NOT_FOUND;
  TokenKind kind = TokenKind::bearer;
  bool cut = false;  // the text ends inside it
};
std::optional<SchemeCredential> scheme_credential(std::string_view text, std::size_t word_begin,
                                                  std::size_t word_end);

// --- URLs ------------------------------------------------------------------------------------

// A query parameter that grants access without a key word in its name: an OAuth authorization
// code, a single-sign-on ticket or assertion.
bool is_query_secret_name(std::string_view name);

// Whether a query parameter named `name` holds the signature of a signed URL: always
// (`X-Amz-Signature`), when its query also holds an expiry or key id (`Signature` beside
// `Expires`, `sig` beside `se`), or never (a plain `signature=` stays).
enum class UrlSignature { never, with_expiry, always };
UrlSignature url_signature(std::string_view name);
// The query (the text after "?") holds an expiry or key-id parameter of a signed URL.
bool is_signed_query(std::string_view query);

// --- Command lines ---------------------------------------------------------------------------

// A flag at `at` (after a blank) whose value is a secret for the program that the command from
// `command_begin` (after the last pipe or separator on its line) runs: where the value begins
// and ends.
struct FlagValue {
  std::size_t begin = NOT_FOUND;
  std::size_t end = NOT_FOUND;
};
std::optional<FlagValue> secret_flag_value(std::string_view text, std::size_t at,
                                           std::size_t command_begin);

// --- Private-key blocks ----------------------------------------------------------------------

// The end of a "-----BEGIN … PRIVATE KEY-----" (or PGP "… PRIVATE KEY BLOCK-----") line that
// starts at `at`, or NOT_FOUND.
std::size_t private_key_header_end(std::string_view text, std::size_t at);
// The end of the first private-key END line at or after `from`, or NOT_FOUND.
std::size_t private_key_footer_end(std::string_view text, std::size_t from);
// The text opens a private-key block that it does not close.
bool leaves_private_key_block_open(std::string_view text);

// --- Form parts ------------------------------------------------------------------------------

// A multipart part's header line naming a secret field (`Content-Disposition: form-data;
// name="password"`): the part's body, after its header lines, is the secret.
bool names_secret_form_part(std::string_view line);
// A line that may stand between a part's disposition and its body: blank, or another header.
bool is_form_part_header(std::string_view line);

}  // namespace vistrel::core
