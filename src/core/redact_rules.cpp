#include "core/redact_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "base/text.hpp"

namespace vistrel::core {

namespace {

using base::ascii_iequals;
using base::is_ascii_digit;
using base::is_ascii_letter;

// `text` starts with `prefix`; compared in place, the prefixes being short and most texts
// differing at their first character.
bool begins_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

template <std::size_t N>
bool is_one_of(std::string_view text, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

template <std::size_t N>
bool is_one_of_ignoring_case(std::string_view text, const std::string_view (&words)[N]) {
  return std::any_of(std::begin(words), std::end(words),
                     [&](std::string_view word) { return ascii_iequals(text, word); });
}

// --- Key words ---------------------------------------------------------------------------------

// Words that make a normalised key sensitive wherever they stand in it: secrets, and keys of
// key material.
constexpr std::string_view SECRET_WORDS[] = {
    "token", "secret", "password", "passwd", "passphrase", "session", "sessid",
    "csrf",  "xsrf",   "cookie",   "jwt",    "apikey",     "bearer",  "credential"};
constexpr std::string_view KEY_MATERIAL_WORDS[] = {
    "api_key",        "private_key",    "privatekey",       "access_key",
    "accesskey",      "refresh_key",    "account_key",      "shared_access_key",
    "encryption_key", "decryption_key", "validation_key",   "master_key",
    "signing_key",    "app_key",        "subscription_key", "client_key"};
constexpr auto CONTAINED_KEY_WORDS = [] {
  std::array<std::string_view, std::size(SECRET_WORDS) + std::size(KEY_MATERIAL_WORDS)> words{};
  std::copy(std::begin(SECRET_WORDS), std::end(SECRET_WORDS), words.begin());
  std::copy(std::begin(KEY_MATERIAL_WORDS), std::end(KEY_MATERIAL_WORDS),
            words.begin() + std::size(SECRET_WORDS));
  return words;
}();
// Words that do so only as a whole segment; "auth" has a rule of its own.
constexpr std::string_view SEGMENT_KEY_WORDS[] = {"pwd", "sess", "sid",  "pass",
                                                  "otp", "totp", "hotp", "auth"};
constexpr std::string_view AUTH_EXEMPT_WORDS[] = {"author", "authors", "authored", "authoring",
                                                  "authorship"};
// Segments whose secret may be a few digits.
constexpr std::string_view CODE_KEY_WORDS[] = {"otp", "totp", "hotp"};
// A last segment that makes the key name a setting of the secret, or a type named after it,
// rather than the secret itself.
constexpr std::string_view SETTING_WORDS[] = {
    "ttl",      "timeout",  "expiry",   "expires",  "expire",    "expiration", "lifetime",
    "age",      "length",   "len",      "size",     "count",     "limit",      "min",
    "max",      "enabled",  "disabled", "enable",   "disable",   "required",   "secure",
    "httponly", "samesite", "domain",   "path",     "interval",  "duration",   "retries",
    "attempts", "type",     "mode",     "method",   "policy",    "version",    "url",
    "uri",      "endpoint", "header",   "name",     "field",     "param",      "store",
    "driver",   "backend",  "provider", "strategy", "algorithm", "format",     "host",
    "port",     "server",   "scope",    "issuer",   "audience",  "stdin",      "file",
    "dir",      "prefix",   "suffix",   "hasher",   "engine",    "manager",    "handler",
    "class",    "level",    "region",   "realm"};
constexpr std::size_t LONGEST_PLAIN_WORD = 32;
constexpr std::string_view TYPE_NAME_WORDS[] = {"error",   "errors",  "exception",
                                                "warning", "failure", "fault"};

constexpr std::string_view SENSITIVE_HEADER_NAMES[] = {
    "cookie",       "set-cookie",      "authorization", "proxy-authorization",      "x-api-key",
    "x-auth-token", "x-functions-key", "x-master-key",  "ocp-apim-subscription-key"};

constexpr std::string_view NAME_KEYS[] = {"name", "key",  "field", "param",   "parameter",
                                          "id",   "type", "label", "property"};
constexpr std::string_view VALUE_KEYS[] = {"value", "val", "content"};
// A JSON web key's private members: its private exponent and primes, or a symmetric key.
constexpr std::string_view JWK_PRIVATE_MEMBERS[] = {"d", "p", "q", "dp", "dq", "qi", "k"};

// A key lower-cased, every run of other characters than letters and digits as one "_", and a
// "_" where camelCase or PascalCase starts a word ("APIKey" gives "api_key", "oauth2Token"
// "oauth2_token"). Short keys are kept in place: judging a key allocates nothing.
class NormalizedKey {
 public:
  explicit NormalizedKey(std::string_view key) {
    constexpr std::size_t in_place = 64;
    if (key.size() > in_place) {
      spilled_.resize(2 * key.size());
      data_ = spilled_.data();
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
      char c = key[i];
      if (!is_alnum(c)) {
        separate();
        continue;
      }
      if (is_upper(c) && i > 0) {
        char before = key[i - 1];
        bool acronym_ends = is_upper(before) && i + 1 < key.size() && is_lower(key[i + 1]);
        if (is_lower(before) || is_ascii_digit(before) || acronym_ends) separate();
      }
      data_[size_++] = is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (size_ > 0 && data_[size_ - 1] == '_') --size_;
  }
  NormalizedKey(const NormalizedKey&) = delete;
  NormalizedKey& operator=(const NormalizedKey&) = delete;

  std::string_view view() const { return {data_, size_}; }

 private:
  void separate() {
    if (size_ > 0 && data_[size_ - 1] != '_') data_[size_++] = '_';
  }

  std::array<char, 128> buffer_;  // written before it is read
  std::string spilled_;
  char* data_ = buffer_.data();
  std::size_t size_ = 0;
};

template <class Visit>
void for_each_segment(std::string_view key, Visit visit) {
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = std::min(key.find('_', start), key.size());
    visit(key.substr(start, end - start));
    start = end + 1;
  }
}

std::string_view last_segment(std::string_view key) {
  std::size_t cut = key.rfind('_');
  return cut == key.npos ? key : key.substr(cut + 1);
}

// For each character, the contained key words that start with it (bit i for word i).
constexpr std::array<std::uint32_t, 256> CONTAINED_WORDS_BY_FIRST_CHAR = [] {
  static_assert(CONTAINED_KEY_WORDS.size() <= 32);
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < CONTAINED_KEY_WORDS.size(); ++i) {
    table[static_cast<unsigned char>(CONTAINED_KEY_WORDS[i].front())] |= 1u << i;
  }
  return table;
}();

// A contained key word occurs in `key`, anywhere or only between segment boundaries.
bool holds_contained_word(std::string_view key, KeyMatch match) {
  for (std::size_t at = 0; at < key.size(); ++at) {
    std::uint32_t candidates = CONTAINED_WORDS_BY_FIRST_CHAR[static_cast<unsigned char>(key[at])];
    for (; candidates != 0; candidates &= candidates - 1) {
      std::string_view word = CONTAINED_KEY_WORDS[std::countr_zero(candidates)];
      if (key.compare(at, word.size(), word) != 0) continue;
      std::size_t end = at + word.size();
      bool aligned = (at == 0 || key[at - 1] == '_') && (end == key.size() || key[end] == '_');
      if (match == KeyMatch::contained || aligned) return true;
    }
  }
  return false;
}

bool segment_names_secret(std::string_view segment, KeyMatch match) {
  bool auth =
      match == KeyMatch::contained ? segment.find("auth") != segment.npos : segment == "auth";
  if (auth && !is_one_of(segment, AUTH_EXEMPT_WORDS)) return true;
  return segment != "auth" && is_one_of(segment, SEGMENT_KEY_WORDS);
}

bool names_secret(std::string_view key, KeyMatch match) {
  if (holds_contained_word(key, match)) return true;
  bool found = false;
  for_each_segment(key, [&](std::string_view segment) {
    found = found || segment_names_secret(segment, match);
  });
  return found;
}

bool names_setting_or_type(std::string_view key) {
  if (key.find('_') == key.npos) return false;
  std::string_view last = last_segment(key);
  return is_one_of(last, SETTING_WORDS) || is_one_of(last, TYPE_NAME_WORDS);
}

// --- Values ------------------------------------------------------------------------------------

constexpr std::string_view INERT_WORDS[] = {"true", "false", "yes",  "no",        "on", "off",
                                            "null", "nil",   "none", "undefined", "nan"};
constexpr std::string_view SCHEME_WORDS[] = {"basic", "bearer", "digest", "negotiate",
                                             "ntlm",  "token",  "oauth",  "apikey"};
constexpr std::string_view TIME_UNITS[] = {"ms",  "s",   "m",    "h",  "d",  "w",
                                           "min", "sec", "secs", "kb", "mb", "gb"};
constexpr std::size_t MAX_COUNT_DIGITS = 6;

bool all_of(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

bool is_identifier(std::string_view text) {
  return !text.empty() && !is_ascii_digit(text.front()) && all_of(text, is_word_char);
}

// "[FILTERED]", "<your-token>", "${DB_PASSWORD}", "{{ token }}", "%API_KEY%", "$password",
// "********", "xxxx" and "••••": stand-ins that hold no secret.
bool is_placeholder(std::string_view v) {
  auto enclosed = [&](std::string_view open, std::string_view close) {
    return v.size() > open.size() + close.size() && v.starts_with(open) && v.ends_with(close);
  };
  if (enclosed("[", "]")) {
    return all_of(v.substr(1, v.size() - 2),
                  [](char c) { return is_ascii_letter(c) || c == '_' || c == ' ' || c == '-'; });
  }
  if (enclosed("<", ">")) return v.substr(1, v.size() - 2).find_first_of("<>") == v.npos;
  if (enclosed("${", "}") || enclosed("{{", "}}")) return true;
  if (enclosed("%", "%")) return is_identifier(v.substr(1, v.size() - 2));
  if (v.size() > 1 && v.front() == '$') return is_identifier(v.substr(1));
  if (all_of(v, [](char c) { return c == '*'; })) return true;
  if (v.size() >= 3 && all_of(v, [](char c) { return c == 'x' || c == 'X'; })) return true;
  constexpr std::string_view bullet = "\u2022";
  std::string_view rest = v;
  while (rest.starts_with(bullet)) rest.remove_prefix(bullet.size());
  return rest.empty();
}

// A count, a number with a unit of time or size, or a decimal number.
bool is_count(std::string_view v, bool code_key) {
  std::size_t digits = 0;
  while (digits < v.size() && is_ascii_digit(v[digits])) ++digits;
  if (digits == 0) return false;
  std::string_view rest = v.substr(digits);
  if (rest.empty()) return !code_key && digits <= MAX_COUNT_DIGITS;
  if (digits <= MAX_COUNT_DIGITS && is_one_of_ignoring_case(rest, TIME_UNITS)) return true;
  return rest.size() > 1 && rest.front() == '.' && all_of(rest.substr(1), is_ascii_digit);
}

// Clock times, dates, time stamps, versions and addresses: digit groups joined by ".", ":",
// "-", "/", "T" and "Z", after an optional "v".
bool is_time_or_version(std::string_view v) {
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  std::size_t groups = 0;
  bool in_group = false;
  for (char c : v) {
    if (is_ascii_digit(c)) {
      if (!in_group) ++groups;
      in_group = true;
      continue;
    }
    in_group = false;
    if (std::string_view(".:-/TZ+,").find(c) == std::string_view::npos) return false;
  }
  return groups >= 2 && is_ascii_digit(v.front());
}

bool is_scheme_url(std::string_view v) {
  std::size_t colon = v.find("://");
  if (colon == v.npos || colon == 0) return false;
  return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A folder or file path made of word-like segments (the shell's `PWD=/home/bob/src`).
bool is_path(std::string_view v) {
  std::string_view rest = v;
  if (rest.starts_with("~/")) {
    rest.remove_prefix(2);
  } else if (rest.starts_with("./") || rest.starts_with("../")) {
    rest.remove_prefix(rest.find('/') + 1);
  } else if (rest.size() > 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
             (rest[2] == '\\' || rest[2] == '/')) {
    rest.remove_prefix(3);
  } else if (rest.starts_with("/")) {
    rest.remove_prefix(1);
  } else {
    return false;
  }
  bool wordy = all_of(rest, [](char c) {
    return is_alnum(c) || c == '/' || c == '\\' || c == '.' || c == '_' || c == '-';
  });
  if (!wordy) return rest.empty();
  bool several = rest.find_first_of("/\\") != rest.npos;
  return several || all_of(rest, is_ascii_letter);
}

bool is_email(std::string_view v) {
  std::size_t at = v.find('@');
  if (at == v.npos || at == 0 || v.find('@', at + 1) != v.npos) return false;
  std::string_view local = v.substr(0, at);
  std::string_view domain = v.substr(at + 1);
  bool local_ok = all_of(local, [](char c) {
    return is_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
  });
  bool domain_ok = all_of(domain, [](char c) { return is_alnum(c) || c == '.' || c == '-'; }) &&
                   domain.find('.') != domain.npos && domain.back() != '.';
  return local_ok && domain_ok;
}

// --- Credential forms --------------------------------------------------------------------------

enum class Alphabet {
  alnum,
  alnum_underscore,
  alnum_dash,
  alnum_dash_underscore,
  upper_digit,
  lower_hex,
  base64url_dot
};

bool in_alphabet(char c, Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::alnum:
      return is_alnum(c);
    case Alphabet::alnum_underscore:
      return is_alnum(c) || c == '_';
    case Alphabet::alnum_dash:
      return is_alnum(c) || c == '-';
    case Alphabet::alnum_dash_underscore:
      return is_alnum(c) || c == '-' || c == '_';
    case Alphabet::upper_digit:
      return is_upper(c) || is_ascii_digit(c);
    case Alphabet::lower_hex:
      return is_ascii_digit(c) || (c >= 'a' && c <= 'f');
    case Alphabet::base64url_dot:
      break;
  }
  return is_alnum(c) || c == '-' || c == '_' || c == '.';
}

constexpr std::size_t UNBOUNDED = SIZE_MAX;

// A service's published key prefix and the run after it.
struct ProviderKeyForm {
  std::string_view prefix;
  Alphabet run;
  std::size_t min;
  std::size_t max = UNBOUNDED;
};

// AI model services' secret keys; a source host's personal, OAuth, user-to-server,
// server-to-server, refresh and fine-grained tokens and another's personal and deploy tokens;
// cloud browser API keys and (temporary) access-key ids; chat bot, user, app and refresh tokens;
// package-registry tokens; payment secret, restricted and webhook keys; a mail service's keys;
// model-hub tokens; cloud-platform and OAuth client tokens; shop-admin, custom-app and
// private-app tokens. Then forms the generic shape misses, their run being hex or their prefix
// having no separator: an infrastructure-as-code service's and a data platform's tokens, a
// telephony service's API key sids, a wiki host's API tokens, file-encryption secret keys,
// OAuth refresh tokens and extended private keys of wallets.
constexpr ProviderKeyForm PROVIDER_KEY_FORMS[] = {
    {"sk-", Alphabet::alnum_dash_underscore, 16},
    {"ghp_", Alphabet::alnum, 20},
    {"gho_", Alphabet::alnum, 20},
    {"ghu_", Alphabet::alnum, 20},
    {"ghs_", Alphabet::alnum, 20},
    {"ghr_", Alphabet::alnum, 20},
    {"github_pat_", Alphabet::alnum_underscore, 20},
    {"glpat-", Alphabet::alnum_dash_underscore, 20},
    {"gldt-", Alphabet::alnum_dash_underscore, 20},
    {"AIza", Alphabet::alnum_dash_underscore, 20},
    {"AKIA", Alphabet::upper_digit, 16, 16},
    {"ASIA", Alphabet::upper_digit, 16, 16},
    {"xoxa-", Alphabet::alnum_dash, 10},
    {"xoxb-", Alphabet::alnum_dash, 10},
    {"xoxp-", Alphabet::alnum_dash, 10},
    {"xoxr-", Alphabet::alnum_dash, 10},
    {"xoxs-", Alphabet::alnum_dash, 10},
    {"xapp-", Alphabet::alnum_dash, 10},
    {"npm_", Alphabet::alnum, 36},
    {"pypi-", Alphabet::alnum_dash_underscore, 16},
    {"dckr_pat_", Alphabet::alnum_dash_underscore, 20},
    {"sk_live_", Alphabet::alnum, 16},
    {"sk_test_", Alphabet::alnum, 16},
    {"rk_live_", Alphabet::alnum, 16},
    {"rk_test_", Alphabet::alnum, 16},
    {"whsec_", Alphabet::alnum, 24},
    {"SG.", Alphabet::base64url_dot, 60},
    {"hf_", Alphabet::alnum, 30},
    {"dop_v1_", Alphabet::lower_hex, 64, 64},
    {"ya29.", Alphabet::base64url_dot, 20},
    {"GOCSPX-", Alphabet::alnum_dash_underscore, 20},
    {"shpat_", Alphabet::lower_hex, 32, 32},
    {"shpss_", Alphabet::lower_hex, 32, 32},
    {"shpca_", Alphabet::lower_hex, 32, 32},
    {"shppa_", Alphabet::lower_hex, 32, 32},
    {"pul-", Alphabet::lower_hex, 40, 40},
    {"dapi", Alphabet::lower_hex, 32, 32},
    {"SK", Alphabet::lower_hex, 32, 32},
    {"ATATT", Alphabet::base64url_dot, 40},
    {"AGE-SECRET-KEY-1", Alphabet::upper_digit, 50},
    {"1//0", Alphabet::alnum_dash_underscore, 30},
    {"xprv", Alphabet::alnum, 100},
};

// The base64 of "-----BEGIN": a private key (or a certificate) stored encoded.
constexpr std::string_view BASE64_PEM_PREFIX = "LS0tLS1CRUdJTi";
constexpr std::string_view JWT_PREFIX = "eyJ";

// The generic shape of a key: a short prefix ending in "_", "-" or ".", then a long random run.
constexpr std::size_t GENERIC_PREFIX_MAX = 16;
constexpr std::size_t GENERIC_BODY_MIN = 20;
// Prefixes of random runs that are no secrets: integrity hashes and publishable keys.
constexpr std::string_view GENERIC_EXEMPT_PREFIXES[] = {"sha1-", "sha256-",  "sha384-", "sha512-",
                                                        "md5-",  "pk_live_", "pk_test_"};
// File extensions after a content hash in a file name.
constexpr std::string_view FILE_EXTENSIONS[] = {
    "js",  "mjs", "cjs",  "css",  "map",   "html", "json", "png", "jpg", "jpeg",
    "gif", "svg", "webp", "woff", "woff2", "ttf",  "wasm", "txt", "ico", "gz"};

template <class Belongs>
std::size_t run_end(std::string_view text, std::size_t at, Belongs belongs) {
  while (at < text.size() && belongs(text[at])) ++at;
  return at;
}

bool is_base64url(char c) { return is_alnum(c) || c == '-' || c == '_'; }
bool is_base64(char c) { return is_alnum(c) || c == '+' || c == '/'; }

// A JSON web token's three pieces after "eyJ", each of 4 characters at least (the first
// counting from the "eyJ").
std::size_t jwt_end(std::string_view text, std::size_t at) {
  std::size_t end = run_end(text, at + JWT_PREFIX.size(), [](char c) { return is_base64url(c); });
  if (end - at - JWT_PREFIX.size() < 4) return NOT_FOUND;
  for (int piece = 0; piece < 2; ++piece) {
    if (end >= text.size() || text[end] != '.') return NOT_FOUND;
    std::size_t next = run_end(text, end + 1, [](char c) { return is_base64url(c); });
    if (next - end - 1 < 4) return NOT_FOUND;
    end = next;
  }
  return end;
}

// For each character, the forms whose prefix starts with it (bit i for form i): the quick test
// every word start takes.
constexpr std::array<std::uint64_t, 256> PROVIDER_FORMS_BY_FIRST_CHAR = [] {
  static_assert(std::size(PROVIDER_KEY_FORMS) <= 64);
  std::array<std::uint64_t, 256> table{};
  for (std::size_t i = 0; i < std::size(PROVIDER_KEY_FORMS); ++i) {
    table[static_cast<unsigned char>(PROVIDER_KEY_FORMS[i].prefix.front())] |= std::uint64_t{1}
                                                                               << i;
  }
  return table;
}();

// Where a JSON web token, a provider key or a base64 private key can start.
constexpr std::array<bool, 256> CREDENTIAL_FIRST_CHARS = [] {
  std::array<bool, 256> first{};
  for (std::size_t c = 0; c < first.size(); ++c) first[c] = PROVIDER_FORMS_BY_FIRST_CHAR[c] != 0;
  first[static_cast<unsigned char>(JWT_PREFIX.front())] = true;
  first[static_cast<unsigned char>(BASE64_PEM_PREFIX.front())] = true;
  return first;
}();

const ProviderKeyForm* provider_form_at(std::string_view rest) {
  if (rest.empty()) return nullptr;
  std::uint64_t candidates = PROVIDER_FORMS_BY_FIRST_CHAR[static_cast<unsigned char>(rest.front())];
  for (; candidates != 0; candidates &= candidates - 1) {
    const ProviderKeyForm& form = PROVIDER_KEY_FORMS[std::countr_zero(candidates)];
    if (begins_with(rest, form.prefix)) return &form;
  }
  return nullptr;
}

std::size_t form_run_end(std::string_view text, std::size_t from, Alphabet alphabet) {
  while (from < text.size() && in_alphabet(text[from], alphabet)) ++from;
  return from;
}

std::size_t provider_key_end(std::string_view text, std::size_t at, const ProviderKeyForm& form) {
  std::size_t begin = at + form.prefix.size();
  std::size_t end = form_run_end(text, begin, form.run);
  std::size_t length = end - begin;
  if (length < form.min || length > form.max) return NOT_FOUND;
  if (end < text.size() && is_word_char(text[end])) return NOT_FOUND;
  return end;
}

// The decoded bytes of a base64 run (padding and a missing tail allowed), up to `limit` bytes.
std::string base64_decoded(std::string_view run, std::size_t limit) {
  auto value = [](char c) -> int {
    if (is_upper(c)) return c - 'A';
    if (is_lower(c)) return c - 'a' + 26;
    if (is_ascii_digit(c)) return c - '0' + 52;
    return c == '+' || c == '-' ? 62 : 63;
  };
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : run) {
    if (c == '=' || out.size() >= limit) break;
    bits = (bits << 6) | static_cast<unsigned>(value(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

std::size_t base64_pem_end(std::string_view text, std::size_t at) {
  std::size_t end = run_end(text, at, [](char c) { return is_base64(c); });
  while (end < text.size() && text[end] == '=') ++end;
  std::string head = base64_decoded(text.substr(at, end - at), 64);
  return head.find("PRIVATE KEY") != head.npos ? end : NOT_FOUND;
}

// Adjacent characters that change between letter and digit, or from lower to upper case: a
// random run changes often, words, counts and names seldom. Other characters break the run.
std::size_t class_changes(std::string_view run) {
  std::size_t changes = 0;
  for (std::size_t i = 1; i < run.size(); ++i) {
    char a = run[i - 1];
    char b = run[i];
    if (!is_alnum(a) || !is_alnum(b)) continue;
    if (is_ascii_digit(a) != is_ascii_digit(b) || (is_lower(a) && is_upper(b))) ++changes;
  }
  return changes;
}

// Random enough for a key: 20 letters and digits at least, both present, changing often; never
// a hex digest or a UUID (hex digits and separators only).
bool is_random_body(std::string_view body) {
  std::size_t alnum = 0;
  bool letter = false;
  bool digit = false;
  bool hex = true;
  for (char c : body) {
    if (!is_alnum(c)) continue;
    ++alnum;
    letter = letter || is_ascii_letter(c);
    digit = digit || is_ascii_digit(c);
    hex = hex && is_hex_digit(c);
  }
  if (alnum < GENERIC_BODY_MIN || !letter || !digit || hex) return false;
  return class_changes(body) * 6 >= alnum;
}

// A content hash before a file extension ("main.3f9a8b7c1d2e4f5a6b7c.js").
bool ends_with_file_extension(std::string_view body) {
  std::size_t dot = body.rfind('.');
  return dot != body.npos && is_one_of_ignoring_case(body.substr(dot + 1), FILE_EXTENSIONS);
}

bool is_generic_prefix(std::string_view prefix) {
  if (prefix.size() < 3 || prefix.size() > GENERIC_PREFIX_MAX || !is_ascii_letter(prefix[0]))
    return false;
  return std::count_if(prefix.begin(), prefix.end(), is_alnum) >= 2;
}

std::string_view trim_separators_end(std::string_view run) {
  while (!run.empty() && (run.back() == '.' || run.back() == '-' || run.back() == '_')) {
    run.remove_suffix(1);
  }
  return run;
}

// The generic key shape at a run start: each "_", "-" or "." within the first characters may end
// the prefix; what follows to the end of the run is the body.
std::size_t generic_key_end(std::string_view text, std::size_t at) {
  std::size_t end = run_end(text, at, [](char c) { return is_token_char(c); });
  if (end - at < GENERIC_BODY_MIN + 3) return NOT_FOUND;
  std::string_view run = text.substr(at, end - at);
  bool exempt = std::any_of(std::begin(GENERIC_EXEMPT_PREFIXES), std::end(GENERIC_EXEMPT_PREFIXES),
                            [&](std::string_view prefix) {
                              return run.size() > prefix.size() &&
                                     ascii_iequals(run.substr(0, prefix.size()), prefix);
                            });
  if (exempt) return NOT_FOUND;
  std::size_t last_prefix_end = std::min(at + GENERIC_PREFIX_MAX, end);
  for (std::size_t sep = at + 1; sep < last_prefix_end; ++sep) {
    char c = text[sep];
    if (c != '_' && c != '-' && c != '.') continue;
    std::string_view prefix = text.substr(at, sep + 1 - at);
    if (!is_generic_prefix(prefix)) continue;
    std::string_view body = trim_separators_end(text.substr(sep + 1, end - sep - 1));
    if (is_random_body(body) && !ends_with_file_extension(body)) {
      return sep + 1 + body.size();
    }
  }
  return NOT_FOUND;
}

constexpr std::string_view QUERY_SECRET_NAMES[] = {"code", "ticket", "samlresponse", "assertion"};

constexpr std::string_view SIGNED_URL_COMPANIONS[] = {"expires", "se", "key_pair_id",
                                                      "x_amz_credential", "x_goog_credential"};

// --- Command lines -----------------------------------------------------------------------------

enum class FlagForm { attached, separate, either };

// A flag of a program whose value is a secret. `program` ending in "*" matches every program
// whose name starts with the rest; `holds` is a character the value must hold to carry a secret
// (`user:password`), or 0.
struct CommandFlag {
  std::string_view program;
  std::string_view subcommand;
  std::string_view flag;
  FlagForm form;
  char holds = 0;
};

constexpr CommandFlag COMMAND_FLAGS[] = {
    {"curl*", "", "-u", FlagForm::either, ':'},
    {"curl*", "", "--user", FlagForm::separate, ':'},
    {"curl*", "", "-U", FlagForm::either, ':'},
    {"curl*", "", "--proxy-user", FlagForm::separate, ':'},
    {"mysql*", "", "-p", FlagForm::attached},
    {"mariadb*", "", "-p", FlagForm::attached},
    {"sshpass", "", "-p", FlagForm::either},
    {"docker", "login", "-p", FlagForm::separate},
    {"podman", "login", "-p", FlagForm::separate},
    {"twine", "upload", "-p", FlagForm::separate},
    {"az", "login", "-p", FlagForm::separate},
    {"redis-cli", "", "-a", FlagForm::separate},
    {"ldap*", "", "-w", FlagForm::separate},
    {"psexec*", "", "-p", FlagForm::separate},
    {"sqlcmd", "", "-P", FlagForm::separate},
    {"bcp", "", "-P", FlagForm::separate},
    {"zip", "", "-P", FlagForm::separate},
    {"unzip", "", "-P", FlagForm::separate},
    {"7z*", "", "-p", FlagForm::attached},
    {"smbclient", "", "-U", FlagForm::separate, '%'},
    {"mongo*", "", "-p", FlagForm::separate},
    {"openssl", "", "-passin", FlagForm::separate},
    {"openssl", "", "-passout", FlagForm::separate},
};

// The program's name without its folder and ".exe".
std::string_view program_name(std::string_view word) {
  std::size_t slash = word.find_last_of("/\\");
  if (slash != word.npos) word.remove_prefix(slash + 1);
  if (base::ascii_iends_with(word, ".exe")) word.remove_suffix(4);
  return word;
}

// Windows names programs in any case.
bool names_program(std::string_view word, std::string_view program) {
  std::string_view name = program_name(word);
  if (program.ends_with('*')) {
    program.remove_suffix(1);
    return name.size() >= program.size() && ascii_iequals(name.substr(0, program.size()), program);
  }
  return ascii_iequals(name, program);
}

template <class Visit>
void for_each_word(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at && !visit(text.substr(at, end - at))) return;
    at = end;
  }
}

// Words before a command's program: a runner, or an environment assignment.
constexpr std::string_view COMMAND_RUNNERS[] = {"sudo", "env", "time", "exec", "nohup", "command"};

// The command's program (its first word after runners and assignments) is the row's, and the
// row's subcommand, if it has one, is among its words.
bool command_runs(std::string_view command, const CommandFlag& row) {
  bool program = false;
  bool found = false;
  for_each_word(command, [&](std::string_view word) {
    if (!program) {
      if (is_one_of(word, COMMAND_RUNNERS) || word.find('=') != word.npos) return true;
      if (!names_program(word, row.program)) return false;
      program = true;
      found = row.subcommand.empty();
    } else if (word == row.subcommand) {
      found = true;
    }
    return !found;
  });
  return found;
}

// A quoted value to its closing quote, or a bare one to the next blank.
std::size_t argument_end(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
    std::size_t close = text.find(text[at], at + 1);
    return close == text.npos ? text.size() : close + 1;
  }
  while (at < text.size() && !is_blank_at(text, at)) ++at;
  return at;
}

std::optional<FlagValue> flag_value(std::string_view text, std::size_t at, const CommandFlag& row) {
  std::size_t after = at + row.flag.size();
  bool attached = after < text.size() && !is_blank_at(text, after) && text[after] != '=';
  FlagValue value;
  if (attached) {
    if (row.form == FlagForm::separate) return std::nullopt;
    value.begin = after;
  } else {
    if (row.form == FlagForm::attached) return std::nullopt;
    value.begin =
        after < text.size() && text[after] == '=' ? after + 1 : skip_inline_blanks(text, after);
  }
  value.end = argument_end(text, value.begin);
  std::string_view found = text.substr(value.begin, value.end - value.begin);
  // What a cut left of the value is its mark, or its mark after the sentinel of an earlier pass.
  if (found.ends_with(base::kEllipsis)) found.remove_suffix(base::kEllipsis.size());
  bool word = std::any_of(found.begin(), found.end(), [](char c) {
    return is_alnum(c) || static_cast<unsigned char>(c) >= 0x80;
  });
  bool quoted = found.size() > 1 && (found.front() == '"' || found.front() == '\'');
  std::string_view unquoted = quoted ? found.substr(1) : found;
  // A shell operator or another flag where the value would stand is none; one that an earlier
  // pass masked in part is left as it is.
  if (!word || found.front() == '-' || find_sentinel(unquoted) != unquoted.npos) {
    return std::nullopt;
  }
  if (row.holds != 0 && found.find(row.holds) == found.npos) return std::nullopt;
  return value;
}

// --- Private-key blocks ------------------------------------------------------------------------

// The label of a private-key armour line: capitals, digits and single spaces ending in
// "PRIVATE KEY" or, for PGP, "PRIVATE KEY BLOCK".
bool is_private_key_label(std::string_view label) {
  bool letters = all_of(label, [](char c) { return is_upper(c) || is_ascii_digit(c) || c == ' '; });
  return letters && (label.ends_with("PRIVATE KEY") || label.ends_with("PRIVATE KEY BLOCK"));
}

std::size_t armour_line_end(std::string_view text, std::size_t at, std::string_view opening) {
  if (text.compare(at, opening.size(), opening) != 0) return NOT_FOUND;
  std::size_t label_begin = at + opening.size();
  std::size_t close = text.find("-----", label_begin);
  constexpr std::size_t longest_label = 64;
  if (close == text.npos || close - label_begin > longest_label) return NOT_FOUND;
  return is_private_key_label(text.substr(label_begin, close - label_begin)) ? close + 5
                                                                             : NOT_FOUND;
}

}  // namespace

bool is_unicode_blank_at(std::string_view text, std::size_t at, std::size_t* length) {
  base::Utf8Char c = base::decode_utf8(text, at);
  if (length != nullptr) *length = c.length;
  return c.valid && base::is_white_space(c.code_point);
}

std::size_t skip_inline_blanks(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  while (at < text.size() && text[at] != '\n' && text[at] != '\r' &&
         is_blank_at(text, at, &length)) {
    at += length;
  }
  return at;
}

// For each character, the key words, contained or whole-segment ones, that start with it.
constexpr std::array<std::uint64_t, 256> KEY_WORDS_BY_FIRST_CHAR = [] {
  static_assert(CONTAINED_KEY_WORDS.size() + std::size(SEGMENT_KEY_WORDS) <= 64);
  std::array<std::uint64_t, 256> table{};
  for (std::size_t i = 0; i < CONTAINED_KEY_WORDS.size(); ++i) {
    table[static_cast<unsigned char>(CONTAINED_KEY_WORDS[i].front())] |= std::uint64_t{1} << i;
  }
  for (std::size_t i = 0; i < std::size(SEGMENT_KEY_WORDS); ++i) {
    table[static_cast<unsigned char>(SEGMENT_KEY_WORDS[i].front())] |=
        std::uint64_t{1} << (CONTAINED_KEY_WORDS.size() + i);
  }
  return table;
}();

// The lower-case word is one of the key words.
bool is_key_word(std::string_view word) {
  std::uint64_t candidates = KEY_WORDS_BY_FIRST_CHAR[static_cast<unsigned char>(word.front())];
  for (; candidates != 0; candidates &= candidates - 1) {
    auto i = static_cast<std::size_t>(std::countr_zero(candidates));
    std::string_view key_word = i < CONTAINED_KEY_WORDS.size()
                                    ? CONTAINED_KEY_WORDS[i]
                                    : SEGMENT_KEY_WORDS[i - CONTAINED_KEY_WORDS.size()];
    if (key_word == word) return true;
  }
  return false;
}

// A word of letters and digits in one case, or capitalised: its normalised form is one segment,
// the word in lower case.
bool is_plain_word(std::string_view word) {
  if (word.empty() || word.size() > LONGEST_PLAIN_WORD) return false;
  bool lower = false;
  bool upper_after_first = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (!is_alnum(c)) return false;
    lower = lower || is_lower(c);
    upper_after_first = upper_after_first || (i > 0 && is_upper(c));
  }
  return !(lower && upper_after_first);
}

bool is_sensitive_key(std::string_view key, KeyMatch match) {
  // Most words of prose are plain words: they are one segment, which a key word must equal.
  if (match == KeyMatch::whole_segments && is_plain_word(key)) {
    std::array<char, LONGEST_PLAIN_WORD> buffer;
    for (std::size_t i = 0; i < key.size(); ++i) buffer[i] = base::ascii_lower(key[i]);
    return is_key_word(std::string_view(buffer.data(), key.size()));
  }
  NormalizedKey normalized(key);
  std::string_view words = normalized.view();
  return !words.empty() && names_secret(words, match) && !names_setting_or_type(words);
}

bool is_code_key(std::string_view key) {
  NormalizedKey normalized(key);
  bool found = false;
  for_each_segment(normalized.view(), [&](std::string_view segment) {
    found = found || is_one_of(segment, CODE_KEY_WORDS);
  });
  return found;
}

bool is_sensitive_header(std::string_view name) {
  return is_one_of_ignoring_case(base::trim_white_space(name), SENSITIVE_HEADER_NAMES);
}

bool is_inline_header(std::string_view name) {
  return std::any_of(std::begin(SENSITIVE_HEADER_NAMES), std::end(SENSITIVE_HEADER_NAMES),
                     [&](std::string_view header) {
                       if (!base::ascii_iends_with(name, header)) return false;
                       std::size_t before = name.size() - header.size();
                       return before == 0 || name[before - 1] == '-' || name[before - 1] == '.';
                     });
}

bool is_jwk_type_key(std::string_view key) { return key == "kty"; }
bool is_jwk_private_member(std::string_view key) { return is_one_of(key, JWK_PRIVATE_MEMBERS); }

// Name and value keys are short words: a longer key is none without being normalised.
constexpr std::size_t LONGEST_NAME_OR_VALUE_KEY = 12;

bool is_name_key(std::string_view key) {
  return key.size() <= LONGEST_NAME_OR_VALUE_KEY && is_one_of(NormalizedKey(key).view(), NAME_KEYS);
}
bool is_value_key(std::string_view key) {
  return key.size() <= LONGEST_NAME_OR_VALUE_KEY &&
         is_one_of(NormalizedKey(key).view(), VALUE_KEYS);
}

bool is_inert_value(std::string_view value, bool code_key) {
  std::string_view v = base::trim_white_space(value);
  // A display cut's mark is no part of the value.
  if (v.ends_with(base::kEllipsis)) v.remove_suffix(base::kEllipsis.size());
  if (v.empty() || find_sentinel(v) != v.npos || is_placeholder(v)) return true;
  // Shell operators and punctuation, not a value.
  if (std::none_of(v.begin(), v.end(),
                   [](char c) { return is_alnum(c) || static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  if (is_one_of_ignoring_case(v, INERT_WORDS) || is_one_of_ignoring_case(v, SCHEME_WORDS)) {
    return true;
  }
  return is_count(v, code_key) || is_time_or_version(v) || is_scheme_url(v) || is_path(v) ||
         is_email(v);
}

bool looks_like_secret(std::string_view run) {
  constexpr std::size_t shortest = 6;
  constexpr std::string_view symbols = "!#$%&*+=?@^~|";
  // Punctuation after a word (`String!)`, `done.`) is no part of it.
  while (!run.empty() && std::string_view(")]},;.!?").find(run.back()) != std::string_view::npos) {
    run.remove_suffix(1);
  }
  if (run.size() < shortest) return false;
  bool letter = false;
  bool digit = false;
  bool symbol = false;
  bool case_change = false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    char c = run[i];
    letter = letter || is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80;
    digit = digit || is_ascii_digit(c);
    bool interior = i > 0 && i + 1 < run.size();
    symbol = symbol || (interior && symbols.find(c) != symbols.npos);
    case_change = case_change || (i > 0 && is_lower(run[i - 1]) && is_upper(c));
  }
  return (letter && digit) || (symbol && (letter || digit)) || case_change;
}

bool looks_like_token(std::string_view run) {
  std::string_view body = run;
  while (!body.empty() && body.back() == '=') body.remove_suffix(1);
  bool token_chars =
      all_of(body, [](char c) { return is_token_char(c) || c == '~' || c == '+' || c == '/'; });
  return token_chars && looks_like_secret(body);
}

std::optional<Credential> credential_at(std::string_view text, std::size_t at, bool run_start) {
  if (!run_start && !CREDENTIAL_FIRST_CHARS[static_cast<unsigned char>(text[at])]) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(at);
  // What follows a token's form in the same run of token characters (a fourth piece, a suffix
  // after a "-") belongs to it: no part of it stands beside the sentinel.
  if (begins_with(rest, JWT_PREFIX)) {
    std::size_t end = jwt_end(text, at);
    if (end != NOT_FOUND)
      return Credential{run_end(text, end, [](char c) { return is_token_char(c); }),
                        TokenKind::jwt};
  }
  if (const ProviderKeyForm* form = provider_form_at(rest)) {
    std::size_t end = provider_key_end(text, at, *form);
    if (end != NOT_FOUND) {
      return Credential{run_end(text, end, [](char c) { return is_token_char(c); }),
                        TokenKind::api_key};
    }
  }
  if (begins_with(rest, BASE64_PEM_PREFIX)) {
    std::size_t end = base64_pem_end(text, at);
    if (end != NOT_FOUND) return Credential{end, std::nullopt};
  }
  if (run_start) {
    std::size_t end = generic_key_end(text, at);
    if (end != NOT_FOUND) return Credential{end, TokenKind::api_key};
  }
  return std::nullopt;
}

std::optional<Credential> partial_credential_at(std::string_view text, std::size_t at,
                                                bool run_start) {
  std::string_view rest = text.substr(at);
  if (rest.starts_with(JWT_PREFIX)) return Credential{text.size(), TokenKind::jwt};
  if (const ProviderKeyForm* form = provider_form_at(rest)) {
    if (form_run_end(text, at + form->prefix.size(), form->run) == text.size()) {
      return Credential{text.size(), TokenKind::api_key};
    }
  }
  if (rest.starts_with(BASE64_PEM_PREFIX)) return Credential{text.size(), std::nullopt};
  if (!run_start) return std::nullopt;
  std::size_t sep = rest.find_first_of("_-.");
  if (sep == rest.npos || sep + 1 >= rest.size() || !is_generic_prefix(rest.substr(0, sep + 1)))
    return std::nullopt;
  std::string_view body = rest.substr(sep + 1);
  bool mixed = std::any_of(body.begin(), body.end(),
                           [](char c) { return is_ascii_digit(c) || is_upper(c); });
  if (!mixed || !all_of(body, is_token_char)) return std::nullopt;
  return Credential{text.size(), TokenKind::api_key};
}

std::optional<SchemeCredential> scheme_credential(std::string_view text, std::size_t word_begin,
                                                  std::size_t word_end) {
  std::string_view word = text.substr(word_begin, word_end - word_begin);
  if ((word.size() != 5 && word.size() != 6) || (word.front() != 'b' && word.front() != 'B')) {
    return std::nullopt;
  }
  bool bearer = ascii_iequals(word, "bearer");
  if (!bearer && !ascii_iequals(word, "basic")) return std::nullopt;
  std::size_t begin = skip_inline_blanks(text, word_end);
  if (begin == word_end || begin >= text.size()) return std::nullopt;
  auto bearer_char = [](char c) { return is_token_char(c) || c == '~' || c == '+' || c == '/'; };
  std::size_t end = begin;
  while (end < text.size() && (bearer ? bearer_char(text[end]) : is_base64(text[end]))) ++end;
  std::size_t run = end;
  while (end < text.size() && text[end] == '=') ++end;
  if (run == begin) return std::nullopt;
  SchemeCredential found{begin, end, bearer ? TokenKind::bearer : TokenKind::basic, false};
  // A credential the end of the text may have cut short: a cut text masks it anyway.
  std::optional<SchemeCredential> partial;
  if (end == text.size()) partial = SchemeCredential{begin, end, found.kind, true};
  // A sentinel after the padding is a masked remainder, as the text it replaced was.
  bool boundary =
      end == text.size() || (!bearer_char(text[end]) && text[end] != '=' && text[end] != '<');
  constexpr std::size_t shortest = 8;
  if (!boundary || end - begin < shortest) return partial;
  std::string_view credential = text.substr(begin, run - begin);
  if (credential.starts_with(JWT_PREFIX) && jwt_end(text, begin) != NOT_FOUND) return std::nullopt;
  if (bearer) {
    constexpr std::size_t long_mixed_case = 16;
    bool letters = std::any_of(credential.begin(), credential.end(), is_ascii_letter);
    bool digits = std::any_of(credential.begin(), credential.end(), is_ascii_digit);
    bool token = (letters && digits) ||
                 (credential.size() >= long_mixed_case && class_changes(credential) > 0);
    return token ? std::optional(found) : partial;
  }
  std::string decoded = base64_decoded(text.substr(begin, end - begin), 512);
  bool printable = std::all_of(decoded.begin(), decoded.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  });
  std::size_t colon = decoded.find(':');
  return printable && colon != decoded.npos && colon > 0 ? std::optional(found) : partial;
}

bool is_query_secret_name(std::string_view name) {
  return is_one_of(NormalizedKey(name).view(), QUERY_SECRET_NAMES);
}

UrlSignature url_signature(std::string_view name) {
  NormalizedKey normalized(name);
  std::string_view key = normalized.view();
  std::string_view last = last_segment(key);
  if (last != "signature" && last != "sig") return UrlSignature::never;
  bool provider = key.find("amz") != key.npos || key.find("goog") != key.npos;
  return provider ? UrlSignature::always : UrlSignature::with_expiry;
}

bool is_signed_query(std::string_view query) {
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = std::min(query.find('&', at), query.size());
    std::string_view parameter = query.substr(at, end - at);
    std::size_t equals = parameter.find('=');
    if (equals != parameter.npos &&
        is_one_of(NormalizedKey(parameter.substr(0, equals)).view(), SIGNED_URL_COMPANIONS)) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::optional<FlagValue> secret_flag_value(std::string_view text, std::size_t at,
                                           std::size_t command_begin) {
  std::string_view rest = text.substr(at);
  std::string_view command = text.substr(command_begin, at - command_begin);
  for (const CommandFlag& row : COMMAND_FLAGS) {
    if (!rest.starts_with(row.flag)) continue;
    std::optional<FlagValue> value = flag_value(text, at, row);
    if (value && command_runs(command, row)) return value;
  }
  return std::nullopt;
}

std::size_t private_key_header_end(std::string_view text, std::size_t at) {
  return armour_line_end(text, at, "-----BEGIN ");
}

std::size_t private_key_footer_end(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find("-----END ", from); at != text.npos;
       at = text.find("-----END ", at + 1)) {
    std::size_t end = armour_line_end(text, at, "-----END ");
    if (end != NOT_FOUND) return end;
  }
  return NOT_FOUND;
}

bool leaves_private_key_block_open(std::string_view text) {
  for (std::size_t at = text.find("-----BEGIN "); at != text.npos;
       at = text.find("-----BEGIN ", at + 1)) {
    std::size_t header = private_key_header_end(text, at);
    if (header == NOT_FOUND) continue;
    std::size_t footer = private_key_footer_end(text, header);
    if (footer == NOT_FOUND) return true;
    at = footer - 1;
  }
  return false;
}

bool names_secret_form_part(std::string_view line) {
  constexpr std::string_view disposition = "content-disposition:";
  std::string_view trimmed = base::trim_white_space(line);
  if (!ascii_iequals(trimmed.substr(0, disposition.size()), disposition)) return false;
  std::string lower = base::ascii_lower(trimmed);
  if (lower.find("form-data") == lower.npos) return false;
  constexpr std::string_view name_is = "name=\"";
  for (std::size_t at = lower.find(name_is); at != lower.npos; at = lower.find(name_is, at + 1)) {
    if (at > 0 && is_word_char(lower[at - 1])) continue;
    std::size_t begin = at + name_is.size();
    std::size_t end = lower.find('"', begin);
    if (end == lower.npos) return false;
    return is_sensitive_key(std::string_view(lower).substr(begin, end - begin));
  }
  return false;
}

bool is_form_part_header(std::string_view line) {
  std::string_view trimmed = base::trim_white_space(line);
  if (trimmed.empty()) return true;
  std::size_t colon = trimmed.find(':');
  return colon != trimmed.npos && colon > 0 &&
         all_of(trimmed.substr(0, colon), [](char c) { return is_alnum(c) || c == '-'; });
}

}  // namespace vistrel::core
