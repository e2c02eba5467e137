#include "core/redact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/redact_sentinel.hpp"

namespace vistrel::core {

namespace {

constexpr std::string_view PLAIN_SENTINEL = REDACTED;

// Words that make a normalised key sensitive wherever they stand in it, and words that do so
// only as a whole segment; "auth" has a rule of its own.
constexpr std::array<std::string_view, 17> CONTAINED_KEY_WORDS = {
    "token",  "secret",     "password",    "passwd",     "session",    "sessid",
    "csrf",   "xsrf",       "cookie",      "jwt",        "api_key",    "apikey",
    "bearer", "credential", "private_key", "access_key", "refresh_key"};
constexpr std::array<std::string_view, 3> SEGMENT_KEY_WORDS = {"pwd", "sess", "sid"};
constexpr std::array<std::string_view, 5> AUTH_EXEMPT_WORDS = {"author", "authors", "authored",
                                                               "authoring", "authorship"};
constexpr std::array<std::string_view, 5> SENSITIVE_HEADER_NAMES = {
    "cookie", "set-cookie", "authorization", "proxy-authorization", "x-api-key"};

// The values an assignment can have besides quoted ones. A scheme word takes the following
// credential along when a credential-shaped run follows (the alphabet and length of the scheme's
// own pattern), so that "auth=Basic dXNlcjpw" loses the pair and not only the word "Basic",
// while "mode=Bearer only" keeps " only".
constexpr std::string_view SCHEME_CREDENTIAL_VALUE =
    R"re((?i:bearer\h+(?=[A-Za-z0-9._~+/=-]{8})|basic\h+(?=[A-Za-z0-9+/=]{8}))[^\s&#,;'"<>]+)re";
constexpr std::string_view BARE_VALUE = R"re([^\s&#,;'"<>]+)re";
// The start of the text counts as a separator too: a space stands in for it (see
// `redact_assignments_in`), which spares the engine an alternative that defeats its search for
// where a match can begin.
constexpr std::string_view KV_ASSIGNMENT_KEY = R"re(([\s?&;,#])([A-Za-z0-9_.-]+)=)re";
constexpr std::string_view KV_QUOTED_VALUES =
    R"re("[^"\\]*(?:\\.[^"\\]*)*"|'[^'\\]*(?:\\.[^'\\]*)*')re";
// "key: value" and "key = value", rewritten for sensitive keys only; a quote that never closes
// runs to the end of the text, so that a value cut before its closing quote still goes whole.
// Keys without a letter are never sensitive and a plain "key=value" had its turn above, so
// neither is matched here: that spares a search for each clock time and each harmless pair.
constexpr std::string_view LOOSE_ASSIGNMENT_KEY =
    R"re((?s)(?<=[\s?&;,#])([0-9.-]*[A-Za-z_][A-Za-z0-9_.-]*))re"
    R"re((\h*:\h*|\h+=\h*|=\h+|=(?=["'])))re";
constexpr std::string_view LOOSE_QUOTED_VALUES =
    R"re("[^"\\]*(?:\\.[^"\\]*)*(?:"|\\?\z)|'[^'\\]*(?:\\.[^'\\]*)*(?:'|\\?\z))re";
// A member whose string never closes runs to the end of the text (group 3, the closing quote,
// takes no part then).
constexpr std::string_view JSON_KV_PATTERN =
    R"re((?s)"([A-Za-z0-9_.-]+)"\s*:\s*"([^"\\]*(?:\\.[^"\\]*)*)(?:(")|\\?\z))re";
// Parameters of the query and of the fragment.
constexpr std::string_view QUERY_PARAM_PATTERN = R"re(([?&#])([A-Za-z0-9_.-]+)=([^&#\s]+))re";

struct ProviderKeyForm {
  std::string_view prefix;  // literal text
  std::string_view run;     // what follows it in the pattern
};

// The secret-key prefix of an AI model service; personal, OAuth and user-to-server tokens and
// fine-grained personal tokens of a source-hosting service; browser API keys and access-key
// ids of cloud providers; a chat service's bot, app, user, refresh and service tokens. The
// prefixes are the pattern's quick pre-check as well, so the two cannot disagree.
constexpr std::array<ProviderKeyForm, 8> PROVIDER_KEY_FORMS = {{
    {"sk-", "[A-Za-z0-9_-]{16,}"},
    {"ghp_", "[A-Za-z0-9]{20,}"},
    {"gho_", "[A-Za-z0-9]{20,}"},
    {"ghu_", "[A-Za-z0-9]{20,}"},
    {"github_pat_", "[A-Za-z0-9_]{20,}"},
    {"AIza", "[0-9A-Za-z_-]{20,}"},
    {"AKIA", "[0-9A-Z]{16}"},
    {"xox", "[abprs]-[0-9A-Za-z-]{10,}"},
}};
// User information after "://"; the scheme before it is checked by `follows_url_scheme`, since a
// pattern that began with the scheme would be tried at every letter of the text.
constexpr std::string_view URL_USERINFO_PATTERN = R"re(://([^/\s@]+)@)re";
// A private key in PEM form, to its end line or, when that was cut off, to the end of the text.
constexpr std::string_view PEM_PRIVATE_KEY_PATTERN =
    R"re(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY-----(?s:.*?))re"
    R"re((?:-----END (?:[A-Z0-9]+ )*PRIVATE KEY-----|\z))re";
constexpr std::string_view INLINE_HEADER_PATTERN =
    R"re((?im)\b(authorization|cookie|set-cookie|x-api-key|proxy-authorization)\s*:\s*[^\r\n]+)re";
constexpr std::string_view JWT_PATTERN =
    R"re(eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,})re";
constexpr std::string_view BASIC_PATTERN = R"re((?i)\bBasic\s+[A-Za-z0-9+/=]{8,})re";
constexpr std::string_view BEARER_PATTERN = R"re((?i)\bBearer\s+[A-Za-z0-9._~+/=-]{8,})re";

std::string assignment_pattern(std::string_view key, std::string_view quoted_values) {
  return fmt::format("{}({}|{}|{})", key, quoted_values, SCHEME_CREDENTIAL_VALUE, BARE_VALUE);
}

std::string provider_key_pattern() {
  std::string alternatives;
  for (const ProviderKeyForm& form : PROVIDER_KEY_FORMS) {
    if (!alternatives.empty()) alternatives += '|';
    alternatives += form.prefix;
    alternatives += form.run;
  }
  return fmt::format(R"re(\b(?:{})\b)re", alternatives);
}

bool has_provider_key_prefix(std::string_view text) {
  return std::any_of(
      PROVIDER_KEY_FORMS.begin(), PROVIDER_KEY_FORMS.end(),
      [&](const ProviderKeyForm& form) { return text.find(form.prefix) != text.npos; });
}

// `lower_needle` in any ASCII case; only for letters that no other character folds to.
bool has_caseless(std::string_view text, std::string_view lower_needle) {
  const char lower = lower_needle.front();
  const char upper = static_cast<char>(lower - 'a' + 'A');
  std::size_t next_lower = text.find(lower);
  std::size_t next_upper = text.find(upper);
  while (next_lower != text.npos || next_upper != text.npos) {
    std::size_t at = std::min(next_lower, next_upper);
    if (base::ascii_iequals(text.substr(at, lower_needle.size()), lower_needle)) return true;
    if (at == next_lower) next_lower = text.find(lower, at + 1);
    if (at == next_upper) next_upper = text.find(upper, at + 1);
  }
  return false;
}

// A compiled pattern and a cheap test for what every one of its matches contains, so that the
// engine only sees texts that could match.
struct Pattern {
  base::Regex regex;
  bool (*could_match)(std::string_view text);
};

// Built on first use by one thread while the others wait, then shared read-only.
struct Patterns {
  Pattern kv_assignment{base::Regex::fixed(assignment_pattern(KV_ASSIGNMENT_KEY, KV_QUOTED_VALUES)),
                        [](std::string_view t) { return t.find('=') != t.npos; }};
  // Tried only at the keys `loose_key_before` finds.
  Pattern loose_assignment{
      base::Regex::fixed(fmt::format(
          R"re(\G(?:{}))re", assignment_pattern(LOOSE_ASSIGNMENT_KEY, LOOSE_QUOTED_VALUES))),
      [](std::string_view t) { return t.find_first_of(":=") != t.npos; }};
  Pattern json_kv{base::Regex::fixed(JSON_KV_PATTERN), [](std::string_view t) {
                    return t.find('"') != t.npos && t.find(':') != t.npos;
                  }};
  Pattern query_param{base::Regex::fixed(QUERY_PARAM_PATTERN), [](std::string_view t) {
                        return t.find('=') != t.npos && t.find_first_of("?&#") != t.npos;
                      }};
  Pattern provider_key{base::Regex::fixed(provider_key_pattern()), has_provider_key_prefix};
  Pattern url_userinfo{base::Regex::fixed(URL_USERINFO_PATTERN), [](std::string_view t) {
                         return t.find("://") != t.npos && t.find('@') != t.npos;
                       }};
  // Case-insensitive header names can match through non-ASCII letters, so only the colon counts.
  Pattern inline_header{base::Regex::fixed(INLINE_HEADER_PATTERN),
                        [](std::string_view t) { return t.find(':') != t.npos; }};
  Pattern pem_private_key{base::Regex::fixed(PEM_PRIVATE_KEY_PATTERN),
                          [](std::string_view t) { return t.find("-----BEGIN ") != t.npos; }};
  Pattern jwt{base::Regex::fixed(JWT_PATTERN),
              [](std::string_view t) { return t.find("eyJ") != t.npos; }};
  // "s" has a non-ASCII case twin, so only the first two letters of "basic" are looked for.
  Pattern basic{base::Regex::fixed(BASIC_PATTERN),
                [](std::string_view t) { return has_caseless(t, "ba"); }};
  Pattern bearer{base::Regex::fixed(BEARER_PATTERN),
                 [](std::string_view t) { return has_caseless(t, "bearer"); }};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// A step's result; none when the engine gave up and the whole value must go.
using Step = std::optional<std::string>;

template <std::size_t N>
bool any_contained(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != text.npos; });
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

bool segment_rule_holds(std::string_view segment) {
  bool auth = segment.find("auth") != segment.npos && !is_one_of(segment, AUTH_EXEMPT_WORDS);
  return auth || is_one_of(segment, SEGMENT_KEY_WORDS);
}

// Segments are the pieces between "_" and ".".
bool any_segment_rule_holds(std::string_view key) {
  std::size_t start = 0;
  for (std::size_t end = 0; end <= key.size(); ++end) {
    if (end < key.size() && key[end] != '_' && key[end] != '.') continue;
    if (segment_rule_holds(key.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::optional<bool> matches(const Pattern& pattern, std::string_view text) {
  if (!pattern.could_match(text)) return false;
  auto found = pattern.regex.is_match(text);
  if (!found) return std::nullopt;
  return *found;
}

// What a value holds: a credential of some kind, none, or unknown when the engine gave up.
struct Verdict {
  bool judged = true;
  std::optional<TokenKind> kind;
};

// No credential pattern matches fewer characters ("Basic" and a space and 8 more).
constexpr std::size_t SHORTEST_CREDENTIAL = 14;

Verdict try_classify(std::string_view value) {
  std::string_view trimmed = base::trim_white_space(value);
  if (trimmed.size() < SHORTEST_CREDENTIAL) return {};
  const Patterns& p = patterns();
  const std::pair<const Pattern&, TokenKind> kinds[] = {
      {p.jwt, TokenKind::jwt},
      {p.bearer, TokenKind::bearer},
      {p.basic, TokenKind::basic},
      {p.provider_key, TokenKind::api_key},
  };
  for (const auto& [regex, kind] : kinds) {
    std::optional<bool> found = matches(regex, trimmed);
    if (!found) return {.judged = false, .kind = std::nullopt};
    if (*found) return {.judged = true, .kind = kind};
  }
  return {};
}

// The sentinel of a judged secret: its kind's when it has one, else `fallback`.
std::string kind_sentinel(const Verdict& verdict, std::string_view fallback) {
  if (!verdict.kind) return std::string(fallback);
  return std::string(core::kind_sentinel(*verdict.kind));
}

// The sentinel for a secret value; "<REDACTED>" when the value could not be judged.
std::string secret_sentinel(std::string_view value, std::string_view fallback) {
  Verdict verdict = try_classify(value);
  if (!verdict.judged) return std::string(PLAIN_SENTINEL);
  return kind_sentinel(verdict, fallback);
}

// Each step rewrites `text` in place, and only where it matched; false when the engine gave up.
bool replace_in(const Pattern& pattern, std::string& text, std::string_view replacement) {
  return !pattern.could_match(text) || pattern.regex.replace_all(text, replacement).has_value();
}

template <class Rewrite>
bool replace_each_in(const Pattern& pattern, std::string& text, Rewrite rewrite) {
  if (!pattern.could_match(text)) return true;
  bool gave_up = false;
  base::Regex::Replacer replacer = [&](const base::RegexMatch& match) {
    std::optional<std::string> out = gave_up ? std::nullopt : rewrite(match);
    if (!out) gave_up = true;
    return out ? std::move(*out) : std::string();
  };
  return pattern.regex.replace_all(text, replacer).has_value() && !gave_up;
}

bool redact_tokens_in(std::string& text) {
  const Patterns& p = patterns();
  return replace_in(p.jwt, text, "<REDACTED:jwt>") &&
         replace_in(p.bearer, text, "Bearer <REDACTED:bearer>") &&
         replace_in(p.basic, text, "Basic <REDACTED:basic>") &&
         replace_in(p.provider_key, text, "<REDACTED:api_key>");
}

Step try_redact_text(std::string_view text);

Step try_redact_field(std::string_view key, std::string_view value) {
  std::string_view trimmed = base::trim_white_space(value);
  if (is_redacted_sentinel(trimmed)) return std::string(trimmed);
  if (is_sensitive_header(key)) return secret_sentinel(trimmed, REDACTED_HEADER);
  if (is_sensitive_key(key)) return secret_sentinel(trimmed, PLAIN_SENTINEL);
  Step text = try_redact_text(value);
  // A value that became a sentinel alone is given bare, as a second pass would give it.
  if (!text) return text;
  std::string_view redacted = base::trim_white_space(*text);
  if (is_redacted_sentinel(redacted)) return std::string(redacted);
  return text;
}

// A value's quotes and what stands between them; a quote that never closes has no closing one.
struct QuotedValue {
  std::string_view open;
  std::string_view inner;
  std::string_view close;
};

QuotedValue split_quotes(std::string_view value) {
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return {{}, value, {}};
  bool closed = value.size() > 1 && value.back() == value.front();
  std::string_view open = value.substr(0, 1);
  std::string_view inner = value.substr(1, value.size() - (closed ? 2 : 1));
  return {open, inner, closed ? open : std::string_view()};
}

// An assignment keeps its key, what joins the value to it and its quotes; a secret value becomes
// a sentinel. Under a key that is not `sensitive` the value decides alone.
std::optional<std::string> redact_assigned_value(const base::RegexMatch& match,
                                                 std::string_view key, std::string_view joiner,
                                                 std::string_view value, bool sensitive) {
  QuotedValue quoted = split_quotes(value);
  if (is_redacted_sentinel(base::trim_white_space(quoted.inner))) {
    return std::string(match.group(0));
  }
  Verdict verdict = try_classify(quoted.inner);
  if (!verdict.judged) return std::nullopt;
  if (!sensitive && !verdict.kind) return std::string(match.group(0));
  return fmt::format("{}{}{}{}{}", key, joiner, quoted.open, kind_sentinel(verdict, PLAIN_SENTINEL),
                     quoted.close);
}

std::optional<std::string> redact_assignment(const base::RegexMatch& match) {
  std::optional<std::string> rewritten = redact_assigned_value(
      match, match.group(2), "=", match.group(3), is_sensitive_key(match.group(2)));
  if (!rewritten || *rewritten == match.group(0)) return rewritten;
  return fmt::format("{}{}", match.group(1), *rewritten);
}

// Only matches under a sensitive key are handed here.
std::optional<std::string> redact_loose_assignment(const base::RegexMatch& match) {
  return redact_assigned_value(match, match.group(1), match.group(2), match.group(3), true);
}

bool is_loose_key_char(char c) {
  return base::is_ascii_digit(c) || base::is_ascii_letter(c) || c == '_' || c == '.' || c == '-';
}

// The key a "key: value" match whose separator stands at `separator` would have: the key
// characters before the blanks ahead of the separator (any byte of a multi-byte character counts
// as a blank here; the pattern decides), never before `from`. Searching the whole text from
// every word instead made this step cost more than all the others together.
std::string_view loose_key_before(std::string_view text, std::size_t from, std::size_t separator) {
  std::size_t end = separator;
  auto is_blank_byte = [](unsigned char c) { return c == ' ' || c == '\t' || c >= 0x80; };
  while (end > from && is_blank_byte(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t begin = end;
  while (begin > from && is_loose_key_char(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// Rewrites each loose assignment of a sensitive key; the search goes on after the separator of
// any other, so that what a harmless key's value holds is still searched.
bool rewrite_loose_assignments_in(std::string& text) {
  const Pattern& pattern = patterns().loose_assignment;
  if (!pattern.could_match(text)) return true;
  std::string out;
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t separator = text.find_first_of(":="); separator != std::string::npos;
       separator = text.find_first_of(":=", from)) {
    std::string_view key = loose_key_before(text, from, separator);
    if (!is_sensitive_key(key)) {
      from = separator + 1;
      continue;
    }
    auto found = pattern.regex.find(text, static_cast<std::size_t>(key.data() - text.data()));
    if (!found) return false;
    if (!*found) {
      from = separator + 1;
      continue;
    }
    const base::RegexMatch& match = **found;
    std::optional<std::string> replacement = redact_loose_assignment(match);
    if (!replacement) return false;
    if (*replacement == match.group(0)) {
      from = std::max(match.groups[2].end, separator + 1);
      continue;
    }
    out.append(text, copied, match.begin() - copied);
    out += *replacement;
    copied = from = match.end();
  }
  if (copied == 0) return true;
  out.append(text, copied);
  text.swap(out);
  return true;
}

bool redact_assignments_in(std::string& text) {
  const Patterns& p = patterns();
  // The loose pattern's pre-check admits every text the plain one does.
  if (!p.loose_assignment.could_match(text)) return true;
  text.insert(text.begin(), ' ');
  bool done = replace_each_in(p.kv_assignment, text, redact_assignment) &&
              rewrite_loose_assignments_in(text);
  text.erase(text.begin());
  return done;
}

// A member whose string was cut before its closing quote gets none.
std::optional<std::string> redact_json_member(const base::RegexMatch& match) {
  std::string_view key = match.group(1);
  if (!is_sensitive_key(key)) return std::string(match.group(0));
  Step value = try_redact_field(key, match.group(2));
  if (!value) return std::nullopt;
  return fmt::format("\"{}\": \"{}{}", key, *value, match.group(3));
}

std::optional<std::string> redact_query_param(const base::RegexMatch& match) {
  std::string_view name = match.group(2);
  std::string_view value = match.group(3);
  if (is_redacted_sentinel(value)) return std::string(match.group(0));
  Verdict verdict = try_classify(value);
  if (!verdict.judged) return std::nullopt;
  if (!is_sensitive_key(name) && !verdict.kind) return std::string(match.group(0));
  return fmt::format("{}{}={}", match.group(1), name, kind_sentinel(verdict, PLAIN_SENTINEL));
}

using base::is_ascii_letter;

bool is_scheme_char(char c) {
  return is_ascii_letter(c) || base::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// A scheme of any URL (a letter, then letters, digits, "+", "-" and ".") ends where the match
// begins.
bool follows_url_scheme(const base::RegexMatch& match) {
  std::string_view before = match.subject.substr(0, match.begin());
  std::size_t start = before.size();
  while (start > 0 && is_scheme_char(before[start - 1])) --start;
  std::string_view run = before.substr(start);
  return std::any_of(run.begin(), run.end(), is_ascii_letter);
}

std::optional<std::string> redact_userinfo(const base::RegexMatch& match) {
  return std::string(follows_url_scheme(match) ? "://<REDACTED>@" : match.group(0));
}

Step try_redact_text(std::string_view text) {
  const Patterns& p = patterns();
  std::string out(text);
  bool done =
      out.empty() ||
      (replace_in(p.pem_private_key, out, PLAIN_SENTINEL) &&
       replace_in(p.inline_header, out, "$1: <REDACTED:header>") &&
       replace_each_in(p.url_userinfo, out, redact_userinfo) && redact_assignments_in(out) &&
       replace_each_in(p.json_kv, out, redact_json_member) && redact_tokens_in(out));
  if (!done) return std::nullopt;
  return out;
}

Step try_redact_url(std::string_view text) {
  const Patterns& p = patterns();
  std::string out(text);
  bool done = replace_each_in(p.url_userinfo, out, redact_userinfo) &&
              replace_each_in(p.query_param, out, redact_query_param) && redact_tokens_in(out);
  if (!done) return std::nullopt;
  return out;
}

bool is_token_char(char c) {
  return base::is_ascii_letter(c) || base::is_ascii_digit(c) || c == '_' || c == '-' || c == '.';
}

bool is_word_char(char c) {
  return base::is_ascii_letter(c) || base::is_ascii_digit(c) || c == '_';
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the run of characters that `belongs` that ends the text begins.
template <class Belongs>
std::size_t run_at_end(std::string_view text, Belongs belongs) {
  std::size_t begin = text.size();
  while (begin > 0 && belongs(text[begin - 1])) --begin;
  return begin;
}

// A partial secret at the end of a text: where it begins and what stands in for it.
struct PartialSecret {
  std::size_t begin = std::string_view::npos;
  std::string_view sentinel;

  bool found() const { return begin != std::string_view::npos; }
};

// A JSON web token before its third piece, or a provider key that has its prefix but not its
// length. A whole one was already replaced, so one left at the end is partial.
PartialSecret partial_token(std::string_view text) {
  for (std::size_t at = run_at_end(text, is_token_char); at < text.size(); ++at) {
    if (at > 0 && is_word_char(text[at - 1])) continue;
    std::string_view rest = text.substr(at);
    if (rest.starts_with("eyJ") && std::count(rest.begin(), rest.end(), '.') < 3) {
      return {at, "<REDACTED:jwt>"};
    }
    bool prefixed =
        std::any_of(PROVIDER_KEY_FORMS.begin(), PROVIDER_KEY_FORMS.end(),
                    [&](const ProviderKeyForm& f) { return rest.starts_with(f.prefix); });
    if (prefixed && rest.find('.') == rest.npos) return {at, "<REDACTED:api_key>"};
  }
  return {};
}

// A URL's authority that ends before its "@", "/", "?" or "#": user information cannot be told
// from a host there.
PartialSecret partial_authority(std::string_view text) {
  std::size_t run = run_at_end(text, [](char c) { return !is_blank_char(c); });
  std::size_t scheme_end = text.rfind("://");
  if (scheme_end == text.npos || scheme_end < run) return {};
  std::size_t at = scheme_end + 3;
  std::string_view authority = text.substr(at);
  if (authority.empty() || authority.starts_with(PLAIN_SENTINEL)) return {};
  if (authority.find_first_of("@/?#") != authority.npos) return {};
  return {at, PLAIN_SENTINEL};
}

// The credential after a "Bearer" or "Basic" scheme word, shorter than its pattern asks.
PartialSecret partial_scheme_credential(std::string_view text) {
  std::size_t run = run_at_end(text, [](char c) {
    return is_token_char(c) || c == '+' || c == '/' || c == '=' || c == '~';
  });
  std::size_t blanks =
      run_at_end(text.substr(0, run), [](char c) { return c == ' ' || c == '\t'; });
  if (run == text.size() || blanks == run) return {};
  std::string_view before = text.substr(0, blanks);
  for (auto [scheme, sentinel] :
       {std::pair<std::string_view, std::string_view>{"bearer", "<REDACTED:bearer>"},
        {"basic", "<REDACTED:basic>"}}) {
    if (!base::ascii_iends_with(before, scheme)) continue;
    std::size_t start = before.size() - scheme.size();
    if (start == 0 || !is_word_char(before[start - 1])) return {run, sentinel};
  }
  return {};
}

// The earliest-starting partial secret at the end of `text`.
PartialSecret partial_secret_at_end(std::string_view text) {
  PartialSecret found;
  for (PartialSecret candidate :
       {partial_token(text), partial_authority(text), partial_scheme_credential(text)}) {
    if (candidate.found() && (!found.found() || candidate.begin < found.begin)) found = candidate;
  }
  return found;
}

std::string or_redacted(Step step) { return step ? std::move(*step) : std::string(PLAIN_SENTINEL); }

}  // namespace

bool is_sensitive_key(std::string_view key) {
  std::string_view trimmed = base::trim_white_space(key);
  if (trimmed.empty()) return false;
  std::string normalized = base::ascii_lower(trimmed);
  std::replace(normalized.begin(), normalized.end(), '-', '_');
  return any_contained(normalized, CONTAINED_KEY_WORDS) || any_segment_rule_holds(normalized);
}

bool is_sensitive_header(std::string_view name) {
  return is_one_of(base::ascii_lower(base::trim_white_space(name)), SENSITIVE_HEADER_NAMES);
}

std::optional<TokenKind> classify_token(std::string_view value) {
  Verdict verdict = try_classify(value);
  if (!verdict.judged) return TokenKind::api_key;
  return verdict.kind;
}

std::string redact_text(std::string_view text) { return or_redacted(try_redact_text(text)); }

std::string redact_url(std::string_view text) { return or_redacted(try_redact_url(text)); }

std::string redact_field(std::string_view key, std::string_view value) {
  return or_redacted(try_redact_field(key, value));
}

std::string redact_cut_text(std::string_view text) {
  // A cut marked with an ellipsis ends before it.
  bool marked = text.ends_with(base::kEllipsis);
  if (marked) text.remove_suffix(base::kEllipsis.size());
  std::string out = redact_text(text);
  PartialSecret partial = partial_secret_at_end(out);
  if (partial.found()) out.replace(partial.begin, out.npos, partial.sentinel);
  if (marked) out += base::kEllipsis;
  return out;
}

std::string redact_token_patterns(std::string_view text) {
  std::string out(text);
  if (!redact_tokens_in(out)) return std::string(PLAIN_SENTINEL);
  return out;
}

namespace {

void redact_optional(std::optional<std::string>& field, std::string (*rewrite)(std::string_view)) {
  if (field) field = rewrite(*field);
}

bool is_password_node(const model::UiNode& node) {
  auto marks_password = [](std::string_view state) {
    return base::ascii_iequals(state, "password") || base::ascii_iequals(state, "protected");
  };
  return base::ascii_iequals(node.role, "password") ||
         std::any_of(node.states.begin(), node.states.end(), marks_password);
}

void redact_head(model::TargetMeta& head) {
  head.label = redact_text(head.label);
  redact_optional(head.url, redact_url);
  redact_optional(head.title, redact_text);
  for (auto& [key, value] : head.extra) value = redact_field(key, value);
}

// The value is judged by the name before or after the name's redaction, whichever is sensitive,
// so that a second pass, which sees only the redacted name, reaches the same verdict.
void redact_node(model::UiNode& node) {
  std::string name = redact_text(node.name);
  if (node.value) {
    std::string_view key = is_sensitive_key(node.name) ? std::string_view(node.name) : name;
    *node.value =
        is_password_node(node) ? std::string(PLAIN_SENTINEL) : redact_field(key, *node.value);
  }
  node.name = std::move(name);
}

void redact_request(model::NetRequest& request) {
  request.url = redact_url(request.url);
  redact_optional(request.error, redact_text);
  for (auto& [name, value] : request.headers) value = redact_field(name, value);
  redact_optional(request.body_preview, redact_text);
}

// A cookie's value never survives; only an existing sentinel is kept, trimmed.
std::string redact_cookie_value(std::string_view value) {
  std::string_view trimmed = base::trim_white_space(value);
  if (is_redacted_sentinel(trimmed)) return std::string(trimmed);
  return secret_sentinel(trimmed, PLAIN_SENTINEL);
}

void redact_item(model::StorageItem& item) {
  if (item.scope) item.scope = redact_text(redact_url(*item.scope));
  item.value = item.kind == model::StorageKind::cookie ? redact_cookie_value(item.value)
                                                       : redact_field(item.key, item.value);
  for (std::string& flag : item.flags) flag = redact_text(flag);
}

}  // namespace

void redact_snapshot(model::Snapshot& snapshot) {
  redact_head(snapshot.target);
  for (model::UiNode& node : snapshot.ui.nodes) redact_node(node);
  for (model::LogEntry& entry : snapshot.logs.entries) {
    entry.message = redact_text(entry.message);
    redact_optional(entry.location, redact_url);
  }
  for (model::NetRequest& request : snapshot.network.requests) redact_request(request);
  for (model::StorageItem& item : snapshot.storage.items) redact_item(item);
  for (std::string& warning : snapshot.warnings) warning = redact_text(warning);
  snapshot.redacted = true;
}

}  // namespace vistrel::core
