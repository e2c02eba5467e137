#include "core/redact.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "bench/fixtures.hpp"
#include "core/redact_rules.hpp"
#include "core/redact_scan.hpp"
#include "core/redact_sentinel.hpp"
#include "core/render.hpp"
#include "json/reader.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {
namespace {

const std::string JWT = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl";

TEST(IsSensitiveKey, MatchesWordsAnywhereOrAsWholeSegments) {
  struct Case {
    const char* key;
    bool sensitive;
  };
  const Case cases[] = {
      {"", false},
      {"  ", false},
      {"password", true},
      {" User-Password ", true},
      {"passwd", true},
      {"x_secret", true},
      {"pwd", true},
      {"db-pwd", true},
      {"pwdx", false},
      {"auth", true},
      {"oauth_state", true},
      {"Authorization", true},
      {"author", false},
      {"post.authors", false},
      {"co_authored_by", false},
      {"authorship", false},
      {"authorized", true},
      {"session_id", true},
      {"sessions", true},
      {"sessid", true},
      {"my.sess", true},
      {"sessile", false},
      {"x-sid", true},
      {"side", false},
      {"consider", false},
      {"XSRF-TOKEN", true},
      {"csrf", true},
      {"jwt", true},
      {"api-key", true},
      {"apikey", true},
      {"bearer", true},
      {"credentials", true},
      {"private-key", true},
      {"access_key", true},
      {"refresh_key", true},
      {"username", false},
      {"page", false},
      {"keyboard", false},
      // camelCase and PascalCase are split into segments first.
      {"privateKey", true},
      {"AccountKey", true},
      {"SharedAccessKey", true},
      {"accessToken", true},
      {"APIKey", true},
      {"_authToken", true},
      {"userSid", true},
      {"isSideEffect", false},
      {"passphrase", true},
      {"encryption_key", true},
      {"master_key", true},
      {"signing_key", true},
      {"app_key", true},
      {"subscription_key", true},
      {"otp", true},
      {"footprint", false},
      {"DB_PASS", true},
      // A setting of a secret, or an error type named after one, is none.
      {"token_ttl", false},
      {"password_min_length", false},
      {"session.cookie.secure", false},
      {"csrf_enabled", false},
      {"cookie_name", false},
      {"token_type", false},
      {"TokenExpiredError", false},
      {"AuthenticationError", false},
      {"SessionNotCreatedException", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_key(c.key), c.sensitive) << c.key;
  EXPECT_FALSE(is_sensitive_key("tokenizer", KeyMatch::whole_segments));
  EXPECT_FALSE(is_sensitive_key("sessions", KeyMatch::whole_segments));
  EXPECT_TRUE(is_sensitive_key("access_token", KeyMatch::whole_segments));
  EXPECT_TRUE(is_sensitive_header(" Set-Cookie "));
  EXPECT_TRUE(is_sensitive_header("X-API-KEY"));
  EXPECT_TRUE(is_sensitive_header("Ocp-Apim-Subscription-Key"));
  EXPECT_FALSE(is_sensitive_header("x-api-keys"));
}

TEST(CredentialKind, NamesTheFirstKindFound) {
  struct Case {
    std::string value;
    std::optional<TokenKind> kind;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" " + JWT + " ", TokenKind::jwt},
      {"Bearer " + JWT, TokenKind::jwt},
      {"Bearer abcdefgh12345", TokenKind::bearer},
      {"bearer\tabcdefgh12", TokenKind::bearer},
      {"Bearer abc", std::nullopt},
      {"Bearer authentication", std::nullopt},
      {"Basic dXNlcjpwYXNzd29yZA==", TokenKind::basic},
      {"Basic settings", std::nullopt},
      {"sk-abcdefghijklmnop1234", TokenKind::api_key},
      {"sk-short", std::nullopt},
      {"ghp_abcdefghijklmnopqrstuvwxyz0123456789", TokenKind::api_key},
      {"ghx_ABCDEFGHIJKLMNOPQRSTUV", std::nullopt},
      {"github_pat_11ABCDEFG0123456789_abcdefghij", TokenKind::api_key},
      {"AKIAIOSFODNN7EXAMPLE", TokenKind::api_key},
      {"AKIAIOSFODNN7EXAMPLEX", std::nullopt},
      {"xoxb-1234567890-abcdef", TokenKind::api_key},
      {"xoxz-1234567890-abcdef", std::nullopt},
      {"the key is sk-abcdefghijklmnop1234!", TokenKind::api_key},
      {"plain value", std::nullopt},
      // The generic shape of a key, and random runs that are none.
      {"pfx_Q7rT2mXk9LpV4nZ8wY3sBd", TokenKind::api_key},
      {"req_3f9a8b7c6d5e4f3a2b1c0d9e8f7a", std::nullopt},
      {"sha384-oqVuAfXRKap7fdgcCY5uykM6", std::nullopt},
      {"main.Q7rT2mXk9LpV4nZ8wY3sBd.js", std::nullopt},
      {"user_profile_settings_v2_enabled", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(credential_kind(c.value), c.kind) << c.value;
}

struct Rewrite {
  std::string input;
  std::string output;
};

// Every output in these tables is also checked to be left alone by a second pass.
const std::vector<Rewrite>& text_cases() {
  static const std::vector<Rewrite> cases = {
      {"", ""},
      {"nothing to see here", "nothing to see here"},
      {"login ok password=hunter2 user=bob", "login ok password=<REDACTED> user=bob"},
      {"x=\"" + JWT + "\" done", "x=\"<REDACTED:jwt>\" done"},
      {"mode=fast size=3", "mode=fast size=3"},
      {"password=<REDACTED> token=\"<REDACTED:jwt>\"",
       "password=<REDACTED> token=\"<REDACTED:jwt>\""},
      {"secret=' <REDACTED> '", "secret=' <REDACTED> '"},
      {"GET /a?page=2&access_token=abc123", "GET /a?page=2&access_token=<REDACTED>"},
      {"{\"password\"  :\t\"p\\\"w\", \"name\" :  \"bob\"}",
       "{\"password\": \"<REDACTED>\", \"name\" :  \"bob\"}"},
      {"Authorization  : Bearer abcdefgh12345\nnext line",
       "Authorization: <REDACTED:header>\nnext line"},
      {"set-cookie: a=b; Path=/", "set-cookie: <REDACTED:header>"},
      {"see HTTPS://user:pw@example.com/x", "see HTTPS://<REDACTED>@example.com/x"},
      {"call with bearer abcdefgh12345 ok", "call with Bearer <REDACTED:bearer> ok"},
      {"key sk-abcdefghijklmnop1234 used", "key <REDACTED:api_key> used"},
      // The scheme word takes its credential along into a sensitive key's value.
      {"authorization=Bearer abcdefgh12345", "authorization=<REDACTED:bearer>"},
      {"auth=Basic dXNlcjpwYXNzd29yZA== next", "auth=<REDACTED:basic> next"},
      {"h=bearer abcdefgh12345&x=1", "h=Bearer <REDACTED:bearer>&x=1"},
      {"password=\"Bearer abcdefgh12345\"", "password=\"<REDACTED:bearer>\""},
      {"auth=Token 9f8e7d6c5b4a39281706 next", "auth=<REDACTED> next"},
      // A bare scheme word is no secret.
      {"token=Bearer", "token=Bearer"},
      {"mode=basic ok", "mode=basic ok"},
      {"auth_mode=Bearer only", "auth_mode=Bearer only"},
      {"WWW-Authenticate=Basic realm=\"x\"", "WWW-Authenticate=Basic realm=\"x\""},
      {"x: Bearer abcdefgh12345", "x: Bearer <REDACTED:bearer>"},
      // A loose "key: value" needs a credential-shaped value.
      {"password: hunter2 user: bob", "password: <REDACTED> user: bob"},
      {"db_password = x y", "db_password = <REDACTED> y"},
      {"session_token:\t'abc' ok", "session_token:\t'<REDACTED>' ok"},
      {"note: token: abc", "note: token: abc"},
      {"note: token: abc123", "note: token: <REDACTED>"},
      {"password\u00a0:\u00a0hunter2 ok", "password\u00a0:\u00a0<REDACTED> ok"},
      {"x.password = a a.b-c_token: b9x8y7 9: c",
       "x.password = <REDACTED> a.b-c_token: <REDACTED> 9: c"},
      {"error: refused at 12:00:01 host:8080", "error: refused at 12:00:01 host:8080"},
      {"db postgres://app:pw@db/prod", "db postgres://<REDACTED>@db/prod"},
      {"mongodb+srv://u:pw@c.example.net redis://:pw@cache:6379",
       "mongodb+srv://<REDACTED>@c.example.net redis://<REDACTED>@cache:6379"},
      {"cb https://app/cb#access_token=abc&state=ok",
       "cb https://app/cb#access_token=<REDACTED>&state=ok"},
      // An opening quote after a sensitive key that never closes runs to the end of the text.
      {"login password=\"ZqSecret", "login password=\"<REDACTED>"},
      {"note=\"it's password='ZqSecret", "note=\"it's password='<REDACTED>"},
      {"x=\"a\" password = \"Zq\\", "x=\"a\" password = \"<REDACTED>"},
      {"{\"user\":\"bob\",\"password\" :\"Zq\\\"cut",
       "{\"user\":\"bob\",\"password\": \"<REDACTED>"},
      {"note=\"cut text", "note=\"cut text"},
      {"key -----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAK\n-----END RSA PRIVATE KEY-----\ndone",
       "key <REDACTED>\ndone"},
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhk", "<REDACTED>"},
      // A value runs as far as its syntax delimits it.
      {"DB_PASSWORD=q7#Jd5$rZ1&nK0!hK9kN next", "DB_PASSWORD=<REDACTED> next"},
      {"password='it's-my-secret' ok", "password='<REDACTED>' ok"},
      {"Server=db;Pwd={a;b!c};Database=x", "Server=db;Pwd={<REDACTED>};Database=x"},
      {"username=bob&password=Zq8x&remember=1", "username=bob&password=<REDACTED>&remember=1"},
      {"msg=\"retry with password=Zq8x\" n=2", "msg=\"retry with password=<REDACTED>\" n=2"},
      {"next=%2Fcb%3Faccess_token%3DZq8x%26s%3D1",
       "next=%2Fcb%3Faccess_token%3D<REDACTED>%26s%3D1"},
      {"\"body\":\"{\\\"password\\\":\\\"Zq8x\\\"}\"",
       "\"body\":\"{\\\"password\\\":\\\"<REDACTED>\\\"}\""},
      {"<password>Zq8x</password>", "<password><REDACTED></password>"},
      // The kind a sentinel names is no key of the text's.
      {"<entry type=\"<REDACTED:api_key>\">kept</entry>",
       "<entry type=\"<REDACTED:api_key>\">kept</entry>"},
      {"{'Authorization': 'Token 9f8e7d6c5b4a'}", "{'Authorization': '<REDACTED>'}"},
      {"curl -u bob:Zq8x https://x", "curl -u <REDACTED> https://x"},
      {"mysql -u root -pZq8x db", "mysql -u root -p<REDACTED> db"},
      {"PsExec64.exe \\\\host -u admin -p Zq8x cmd",
       "PsExec64.exe \\\\host -u admin -p <REDACTED> cmd"},
      {"docker run -p 8080:80 nginx", "docker run -p 8080:80 nginx"},
      {"CREATE USER app IDENTIFIED BY 'Zq8x';", "CREATE USER app IDENTIFIED BY '<REDACTED>';"},
      {"jdbc:oracle:thin:scott/tiger@//db:1521/X", "jdbc:oracle:thin:<REDACTED>@//db:1521/X"},
      {"postgres://app:p/a@ss@db/prod", "postgres://<REDACTED>@db/prod"},
      {"https://host:8080/users/@bob", "https://host:8080/users/@bob"},
      // Calls, subscripts and tuples name a value too.
      {"define('DB_PASSWORD', 'Zq8x');", "define('DB_PASSWORD', '<REDACTED>');"},
      {"os.environ[\"API_KEY\"] = \"Zq8x\"", "os.environ[\"API_KEY\"] = \"<REDACTED>\""},
      {"post(url, auth=(\"bob\", \"Zq8x\"))", "post(url, auth=(<REDACTED>))"},
      {"HTTPBasicAuth('bob', 'Zq8x')", "HTTPBasicAuth(<REDACTED>)"},
      {"setItem('theme', 'dark')", "setItem('theme', 'dark')"},
  };
  return cases;
}

// URLs are free text: query parameters and assignments take one path.
const std::vector<Rewrite>& url_cases() {
  static const std::vector<Rewrite> cases = {
      {"https://example.com/a?page=2&access_token=abc123&sig=xyz",
       "https://example.com/a?page=2&access_token=<REDACTED>&sig=xyz"},
      {"https://x/?q=" + JWT + "#top", "https://x/?q=<REDACTED:jwt>#top"},
      {"FTP://user:pw@host/file", "FTP://<REDACTED>@host/file"},
      {"wss://host/s?access_token=<REDACTED:jwt>", "wss://host/s?access_token=<REDACTED:jwt>"},
      {"https://x/?token=<REDACTED>&a=1", "https://x/?token=<REDACTED>&a=1"},
      {"https://x/?token='abc'", "https://x/?token='<REDACTED>'"},
      {"https://x/p?key=sk-abcdefghijklmnop1234", "https://x/p?key=<REDACTED:api_key>"},
      {"https://x/path", "https://x/path"},
      {"https://app/#section=intro", "https://app/#section=intro"},
      {"https://app/cb#id_token=abc", "https://app/cb#id_token=<REDACTED>"},
      {"https://x/app;jsessionid=A1B2C3?p=1", "https://x/app;jsessionid=<REDACTED>"},
      {"https://s3/k?X-Amz-Expires=60&X-Amz-Signature=abc123",
       "https://s3/k?X-Amz-Expires=60&X-Amz-Signature=<REDACTED>"},
      {"https://cf/v?Expires=17&Signature=abc123&Key-Pair-Id=K2",
       "https://cf/v?Expires=17&Signature=<REDACTED>&Key-Pair-Id=K2"},
      {"https://x/?signature=abc123", "https://x/?signature=abc123"},
      // An encoded text is read decoded; what is masked goes, the rest keeps its escapes.
      {"https://x/row?token%20ghp_GiMtIyLY6EA0ZSXcomzYqyOga6ybG6JGnx6A%20in%20remote",
       "https://x/row?token%20<REDACTED:api_key>%20in%20remote"},
      {"https://x/log?curl%20-u%20bob:Zq8x%20https://y",
       "https://x/log?curl%20-u%20<REDACTED>%20https://y"},
      {"https://x/log?password%EF%BC%9AZq8xK2mW9pL3", "https://x/log?password%EF%BC%9A<REDACTED>"},
      {"https://x/cb?next%3D%252Fcb%253Faccess_token%253DZq8x%2526s%253D1",
       "https://x/cb?next%3D%252Fcb%253Faccess_token%253D<REDACTED>%2526s%253D1"},
      {"https://x/s?q=Sessions:%204%20active&m=jwt:%20token%20is%20expired",
       "https://x/s?q=Sessions:%204%20active&m=jwt:%20token%20is%20expired"},
      {"https://x/f?%7B%22password%22:%22Zq8x%22%7D",
       "https://x/f?%7B%22password%22:%22<REDACTED>%22%7D"},
      // An "&" or "#" that no pair follows is taken as the value's own.
      {"https://x/?DB_PASSWORD=q7#Jd5$rZ1&nK0!hK9kN", "https://x/?DB_PASSWORD=<REDACTED>"},
      {"https://x/?token=abc&debug#top", "https://x/?token=<REDACTED>"},
  };
  return cases;
}

struct FieldCase {
  std::string key;
  std::string value;
  std::string output;
};

const std::vector<FieldCase>& field_cases() {
  static const std::vector<FieldCase> cases = {
      {"Cookie", "a=b", "<REDACTED:header>"},
      {"COOKIE", "Bearer abcdefgh12345", "<REDACTED:bearer>"},
      {"Authorization", " <REDACTED:header> ", "<REDACTED:header>"},
      {"Accept", "text/html", "text/html"},
      {"X-Trace", "Bearer abcdefgh12345", "Bearer <REDACTED:bearer>"},
      {"x-sid", "plainvalue", "<REDACTED>"},
      {"password", " " + JWT, "<REDACTED:jwt>"},
      {"title", "  spaced  ", "  spaced  "},
      {"Accept", " sk-abcdefghijklmnop1234 ", "<REDACTED:api_key>"},
      {"x-functions-key", "abc", "<REDACTED:header>"},
      {"refresh_token", "null", "null"},
      {"Sessions", "4", "4"},
      {"API token", "tok3n", "<REDACTED>"},
      {"auth_url", "https://u:p@x/", "https://<REDACTED>@x/"},
  };
  return cases;
}

TEST(RedactText, RewritesSecretsAndNothingElse) {
  for (const auto& c : text_cases()) EXPECT_EQ(redact_text(c.input), c.output) << c.input;
  for (const auto& c : url_cases()) {
    EXPECT_EQ(redact_text(c.input), c.output) << c.input;
    EXPECT_EQ(redact_url(c.input), c.output) << c.input;
  }
}

TEST(RedactField, JudgesTheValueByItsKey) {
  for (const auto& c : field_cases()) {
    EXPECT_EQ(redact_field(c.key, c.value), c.output) << c.key << "=" << c.value;
  }
}

// Each input ends where a length limit cut it.
TEST(RedactCutText, MasksThePartialSecretAtTheCut) {
  const Rewrite cases[] = {
      {"connect postgresql://app:Lv6Kx9", "connect postgresql://<REDACTED>"},
      {"connect postgresql://app:Lv6Kx9\u2026", "connect postgresql://<REDACTED>\u2026"},
      {"url=https://x-access-token:ab12", "url=https://<REDACTED>"},
      {"key AKIAV5MLEWGM0VY6ED5", "key <REDACTED:api_key>"},
      {"use sk-ab12", "use <REDACTED:api_key>"},
      {"x=xoxb-12345", "x=<REDACTED:api_key>"},
      {"t=eyJhbGciOiJIUzI1NiJ9.eyJzdWIi", "t=<REDACTED:jwt>"},
      {"t=eyJhbGciOiJIUzI1NiJ9.", "t=<REDACTED:jwt>"},
      {"call with Bearer ab12", "call with Bearer <REDACTED:bearer>"},
      {"call with basic dXNl", "call with Basic <REDACTED:basic>"},
      {"login password=\"ZqSec", "login password=\"<REDACTED>"},
      {"login password: Zq", "login password: <REDACTED>"},
      {"login password 12", "login password <REDACTED>"},
      {"{\"user\":\"bob\",\"token\":\"Zq", "{\"user\":\"bob\",\"token\": \"<REDACTED>"},
      {"use pfx_Q7rT2m", "use <REDACTED:api_key>"},
      {"{\"kty\":\"RSA\",\"e\":\"AQAB\",\"d\":\"Zq8xK2",
       "{\"kty\":\"RSA\",\"e\":\"AQAB\",\"d\": \"<REDACTED>"},
      // Nothing that may be a secret stands at the cut.
      {"", ""},
      {"plain words cut he", "plain words cut he"},
      {"see https://example.com/pa", "see https://example.com/pa"},
      {"task-ab12 and mask-ab", "task-ab12 and mask-ab"},
      {"Basic settings sav", "Basic settings sav"},
      {"done password=<REDACTED>", "done password=<REDACTED>"},
  };
  for (const auto& c : cases) {
    std::string once = redact_cut_text(c.input);
    EXPECT_EQ(once, c.output) << c.input;
    EXPECT_EQ(redact_cut_text(once), once) << c.input;
    EXPECT_EQ(redact_text(once), once) << c.input;
  }
}

// The table of forms that every source is fed: each leak with its private part, and harmless
// lines that redaction must leave byte for byte.
// A form's text may hold the mark "{cut}": where a source cuts texts at a length limit, the cut
// falls there; everywhere else the mark is dropped.
constexpr std::string_view CUT_MARK = "{cut}";

struct Forms {
  struct Leak {
    std::string text;  // without the mark
    std::string secret;
    std::optional<std::string> cut;  // what a source that cuts at the mark keeps
  };
  std::vector<Leak> leaks;
  std::vector<std::string> harmless;
};

const Forms& forms() {
  static const Forms table = [] {
    std::ifstream file(VISTREL_SOURCE_DIR "/tests/fixtures/redaction/forms.json", std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    json::Value document = json::parse_value(bytes.str()).value();
    Forms read;
    for (const json::Value& row : *document.find("leaks")->as_array()) {
      std::string text = *row.find("text")->as_string();
      Forms::Leak leak{text, *row.find("private")->as_string(), std::nullopt};
      if (std::size_t mark = text.find(CUT_MARK); mark != std::string::npos) {
        leak.cut = text.substr(0, mark);
        leak.text = text.erase(mark, CUT_MARK.size());
      }
      read.leaks.push_back(std::move(leak));
    }
    for (const json::Value& line : *document.find("harmless")->as_array()) {
      read.harmless.push_back(*line.as_string());
    }
    return read;
  }();
  return table;
}

// The first run of 8 characters of the private part (all of it when shorter) that `out` shows.
std::optional<std::string> shown_run(std::string_view out, std::string_view secret) {
  constexpr std::size_t run = 8;
  if (secret.size() <= run) {
    return out.find(secret) == out.npos ? std::nullopt : std::optional(std::string(secret));
  }
  for (std::size_t at = 0; at + run <= secret.size(); ++at) {
    std::string_view piece = secret.substr(at, run);
    if (piece.find('\n') == piece.npos && out.find(piece) != out.npos) return std::string(piece);
  }
  return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Every free-text and value field of a snapshot filled with `text`, and its lines as the log
// entries of one source.
model::Snapshot carrying(const std::string& text) {
  model::Snapshot snapshot = model::snapshot_new({.label = "leak check"});
  snapshot.target.title = text;
  snapshot.target.url = text;
  snapshot.target.extra = {{"note", text}};
  snapshot.ui.nodes = {{.id = "e1", .role = "input", .name = "Note", .value = text},
                       {.id = "e2", .role = "text", .name = text}};
  for (const std::string& line : lines_of(text)) {
    snapshot.logs.entries.push_back({.source = "app.log", .message = line});
  }
  snapshot.logs.entries.push_back({.source = "console", .message = text, .location = text});
  snapshot.network.requests = {{.method = "GET",
                                .url = text,
                                .error = text,
                                .headers = {{"Accept", text}},
                                .body_preview = text}};
  snapshot.storage.items = {{.kind = model::StorageKind::local_storage,
                             .scope = text,
                             .key = "note",
                             .value = text,
                             .flags = {text}}};
  snapshot.warnings = {text};
  return snapshot;
}

TEST(RedactionForms, NoRunOfAPrivatePartSurvives) {
  ASSERT_FALSE(forms().leaks.empty());
  for (const Forms::Leak& leak : forms().leaks) {
    std::optional<std::string> shown = shown_run(redact_text(leak.text), leak.secret);
    EXPECT_FALSE(shown) << "redact_text shows " << *shown << " of " << leak.text;
    if (leak.cut) {
      shown = shown_run(redact_cut_text(*leak.cut), leak.secret);
      EXPECT_FALSE(shown) << "redact_cut_text shows " << *shown << " of " << *leak.cut;
    }
    model::Snapshot snapshot = carrying(leak.text);
    redact_snapshot(snapshot);
    for (const std::string& out :
         {render_snapshot_text(snapshot, {}), model::snapshot_serialize_compact(snapshot)}) {
      shown = shown_run(out, leak.secret);
      EXPECT_FALSE(shown) << "the snapshot shows " << *shown << " of " << leak.text;
    }
  }
}

TEST(RedactionForms, HarmlessLinesStayByteForByte) {
  ASSERT_FALSE(forms().harmless.empty());
  for (const std::string& line : forms().harmless) {
    EXPECT_EQ(redact_text(line), line);
    model::Snapshot plain = carrying(line);
    plain.ui.nodes[1].value.reset();
    model::Snapshot redacted = plain;
    redact_snapshot(redacted);
    redacted.redacted = plain.redacted;
    EXPECT_EQ(model::snapshot_serialize_compact(redacted), model::snapshot_serialize_compact(plain))
        << line;
  }
}

TEST(Redaction, RedactedTextIsLeftAlone) {
  for (const auto& c : text_cases()) EXPECT_EQ(redact_text(c.output), c.output) << c.output;
  for (const auto& c : url_cases()) EXPECT_EQ(redact_text(c.output), c.output) << c.output;
  for (const auto& c : field_cases()) {
    EXPECT_EQ(redact_field(c.key, c.output), c.output) << c.key << "=" << c.output;
  }
}

// The texts a second pass may see: each input as it is, padded with white space, and cut after
// every character, with and without the mark of a display cut.
std::vector<std::string> padded_and_cut(const std::string& text) {
  std::vector<std::string> variants = {text, "  " + text + "\t"};
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    variants.push_back(text.substr(0, at));
    variants.push_back(text.substr(0, at) + "\u2026");
  }
  return variants;
}

std::vector<std::string> padded_and_cut_inputs() {
  std::vector<std::string> inputs;
  for (const auto& c : text_cases()) inputs.push_back(c.input);
  for (const auto& c : url_cases()) inputs.push_back(c.input);
  for (const auto& c : field_cases()) inputs.push_back(c.value);
  for (const Forms::Leak& leak : forms().leaks) inputs.push_back(leak.text);
  for (const std::string& line : forms().harmless) inputs.push_back(line);
  std::vector<std::string> variants;
  for (const std::string& input : inputs) {
    for (std::string& variant : padded_and_cut(input)) variants.push_back(std::move(variant));
  }
  return variants;
}

TEST(Redaction, OnePassIsAFixedPointOfTheNext) {
  for (const std::string& text : padded_and_cut_inputs()) {
    std::string once = redact_text(text);
    EXPECT_EQ(redact_text(once), once) << text;
    once = redact_cut_text(text);
    EXPECT_EQ(redact_text(once), once) << text;
    for (const char* key : {"Accept", "password", "Cookie"}) {
      once = redact_field(key, text);
      EXPECT_EQ(redact_field(key, once), once) << key << "=" << text;
    }
  }
}

// No part of a secret may survive a cut made before redaction, at any of the lengths that
// collectors cut values to: UI values in the page (256), UI Automation values and body previews
// (512, with the mark), web-storage values (1024) and log lines (16384 bytes).
TEST(Redaction, CutValuesLoseTheirSecret) {
  std::string run;
  while (run.size() < 17000) run += "ZqSecret";
  const std::string cut_forms[] = {
      "login password=\"" + run + "\" ok",
      "login password = '" + run + "' ok",
      "login {\"user\": \"bob\", \"token\" : \"" + run + "\"}",
      "login session_token: \"" + run + "\\\"\"",
  };
  for (const std::string& form : cut_forms) {
    for (const std::string& text :
         {base::truncate_chars(form, 256), base::truncate_chars(form, 512), form.substr(0, 1024),
          std::string(base::cut_at_char_boundary(form, 16384))}) {
      std::string out = redact_text(text);
      EXPECT_EQ(out.find("ZqSecret"), std::string::npos) << text.substr(0, 60);
      EXPECT_NE(out.find("login"), std::string::npos) << text.substr(0, 60);
    }
  }
}

// Each provider's prefix is found in a text that holds no other prefix's letters.
TEST(RedactText, EveryProviderPrefixIsFoundAlone) {
  const char* keys[] = {
      "sk-ABCDEFGHIJKLMNOP1234",
      "ghp_ABCDEFGHIJKLMNOPQRST12",
      "ghs_ABCDEFGHIJKLMNOPQRST12",
      "github_pat_11ABCDEFG0123456789_XYZ",
      "AIzaSyA1234567890ABCDEFGHIJ",
      "AKIAIOSFODNN7EXAMPLE",
      "ASIAIOSFODNN7EXAMPLE",
      "xoxb-1234567890-ABCDEF",
      "glpat-ABCDEFGHIJKLMNOPQRST",
      "npm_ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
      "sk_live_ABCDEFGHIJKLMNOP1234",
      "whsec_ABCDEFGHIJKLMNOPQRSTUVWX",
      "hf_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef",
      "shpat_0123456789abcdef0123456789abcdef",
  };
  for (const std::string key : keys) {
    EXPECT_EQ(redact_text("use " + key + " now"), "use <REDACTED:api_key> now") << key;
    EXPECT_EQ(redact_text("https://x/p/" + key), "https://x/p/<REDACTED:api_key>") << key;
    EXPECT_EQ(redact_field("Accept", key), "<REDACTED:api_key>") << key;
  }
}

TEST(RedactedSentinel, MatchesOnlyAWholeSentinel) {
  EXPECT_TRUE(is_redacted_sentinel("<REDACTED>"));
  EXPECT_TRUE(is_redacted_sentinel("<REDACTED:api_key>"));
  EXPECT_TRUE(is_redacted_sentinel(REDACTED_HEADER));
  EXPECT_FALSE(is_redacted_sentinel("<REDACTED>\n"));
  EXPECT_FALSE(is_redacted_sentinel(" <REDACTED>"));
  EXPECT_FALSE(is_redacted_sentinel("<REDACTED:Header>"));
  EXPECT_FALSE(is_redacted_sentinel("<REDACTED:>"));
  EXPECT_FALSE(is_redacted_sentinel("x <REDACTED>"));
  EXPECT_EQ(leading_sentinel_length("<REDACTED:jwt> rest"), 14u);
  EXPECT_EQ(leading_sentinel_length("<REDACTED"), 0u);
  EXPECT_EQ(find_sentinel("<REDACTED:X> a=<REDACTED>"), 15u);
  EXPECT_EQ(find_sentinel("<REDACTED"), std::string_view::npos);
  EXPECT_EQ(sentinel_ending_at("a=<REDACTED:api_key>b", 20), 2u);
  EXPECT_EQ(sentinel_ending_at("a=<b>", 5), std::string_view::npos);
}

TEST(Redaction, LongValuesNeverLeakASecret) {
  std::string escapes;
  for (int i = 0; i < 200000; ++i) escapes += "\\a";
  const std::string text = "note=\"" + escapes + "\" password=hunter2";
  std::string redacted = redact_text(text);
  EXPECT_EQ(redacted.find("hunter2"), std::string::npos);
}

model::Snapshot secret_fixture() {
  model::Snapshot snapshot = model::snapshot_new({.label = "app password=hunter2"});
  snapshot.target.url = "https://u:p@host/?token=abc";
  snapshot.target.title = "Bearer abcdefgh12345";
  snapshot.target.extra = {{"api_key", "k1"}, {"build", "42"}};
  snapshot.target.exe = "/opt/app password=x";
  snapshot.ui.nodes = {
      {.id = "n1", .role = "PassWord", .name = "token=abc", .value = "hunter2"},
      {.id = "n2", .role = "textbox", .name = "Secret", .value = "s3cr3t"},
      {.id = "n3", .role = "textbox", .name = "Name", .value = "x", .states = {"PROTECTED"}},
      {.id = "n4", .role = "textbox", .name = "Search", .value = "cats"},
  };
  snapshot.logs.entries = {
      {.message = "auth=Basic dXNlcjpwYXNzd29yZA== ok", .location = "https://x/app.js?sid=a1b2"}};
  snapshot.network.requests = {{.method = "GET",
                                .url = "https://x/?access_token=t",
                                .error = "password=x",
                                .headers = {{"Cookie", "a=b"}, {"Accept", "text/html"}},
                                .body_preview = "{\"token\":\"abc\"}"}};
  snapshot.storage.items = {
      {.kind = model::StorageKind::cookie, .scope = "https://u:p@x/", .key = "pref", .value = "1"},
      {.kind = model::StorageKind::cookie, .key = "s", .value = "  <REDACTED:jwt> "},
      {.kind = model::StorageKind::local_storage,
       .key = "refresh_token",
       .value = JWT,
       .flags = {"password=x"}},
  };
  snapshot.warnings = {"collector `cdp` failed: password=x"};
  snapshot.redacted = false;
  return snapshot;
}

TEST(RedactSnapshot, RewritesEveryTextThatCanCarryASecret) {
  model::Snapshot snapshot = secret_fixture();
  redact_snapshot(snapshot);

  EXPECT_TRUE(snapshot.redacted);
  EXPECT_EQ(snapshot.target.label, "app password=<REDACTED>");
  EXPECT_EQ(snapshot.target.url, "https://<REDACTED>@host/?token=<REDACTED>");
  EXPECT_EQ(snapshot.target.title, "Bearer <REDACTED:bearer>");
  EXPECT_EQ(snapshot.target.extra, (model::TextMap{{"api_key", "<REDACTED>"}, {"build", "42"}}));
  EXPECT_EQ(snapshot.target.exe, "/opt/app password=x");
  const auto& nodes = snapshot.ui.nodes;
  EXPECT_EQ(nodes[0].value, "<REDACTED>");
  EXPECT_EQ(nodes[0].name, "token=<REDACTED>");
  EXPECT_EQ(nodes[1].value, "<REDACTED>");
  EXPECT_EQ(nodes[2].value, "<REDACTED>");
  EXPECT_EQ(nodes[3].value, "cats");
  EXPECT_EQ(snapshot.logs.entries[0].message, "auth=<REDACTED:basic> ok");
  EXPECT_EQ(snapshot.logs.entries[0].location, "https://x/app.js?sid=<REDACTED>");
  const auto& request = snapshot.network.requests[0];
  EXPECT_EQ(request.url, "https://x/?access_token=<REDACTED>");
  EXPECT_EQ(request.error, "password=<REDACTED>");
  EXPECT_EQ(request.headers,
            (model::TextMap{{"Accept", "text/html"}, {"Cookie", "<REDACTED:header>"}}));
  EXPECT_EQ(request.body_preview, "{\"token\": \"<REDACTED>\"}");
  const auto& items = snapshot.storage.items;
  EXPECT_EQ(items[0].scope, "https://<REDACTED>@x/");
  EXPECT_EQ(items[0].value, "<REDACTED>");
  EXPECT_EQ(items[1].value, "<REDACTED:jwt>");
  EXPECT_EQ(items[2].value, "<REDACTED:jwt>");
  EXPECT_EQ(items[2].flags, std::vector<std::string>{"password=<REDACTED>"});
  EXPECT_EQ(snapshot.warnings,
            std::vector<std::string>{"collector `cdp` failed: password=<REDACTED>"});
}

// A key printed line by line is masked from its first line to its last in its own source, and
// to the source's last entry when its end line never came; other sources stay as they are.
TEST(RedactSnapshot, MasksAPrivateKeyWrittenOverSeveralEntries) {
  model::Snapshot snapshot = model::snapshot_new({.label = "child"});
  auto entry = [](const char* source, const char* message) {
    return model::LogEntry{.source = source, .message = message};
  };
  snapshot.logs.entries = {
      entry("stdout", "key: -----BEGIN RSA PRIVATE KEY-----"),
      entry("stdout", "MIIEowIBAAKCAQEAq7Zx9k"),
      entry("stderr", "warning: slow disk"),
      entry("stdout", "Lv6Kq8Wm2Xp"),
      entry("stdout", "-----END RSA PRIVATE KEY----- loaded"),
      entry("stdout", "ready"),
      entry("stderr", "-----BEGIN PGP PRIVATE KEY BLOCK-----"),
      entry("stderr", "lQOYBGZq8Wm2"),
  };
  redact_snapshot(snapshot);
  std::vector<std::string> messages;
  for (const model::LogEntry& e : snapshot.logs.entries) messages.push_back(e.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "key: <REDACTED>", "<REDACTED>", "warning: slow disk", "<REDACTED>",
                          "<REDACTED> loaded", "ready", "<REDACTED>", "<REDACTED>"}));
}

// A text box's value comes back as the text of the nodes inside it, a text area's as one node
// per line: those nodes lose their names and values, and the nodes after the box keep theirs.
TEST(RedactSnapshot, NodesInsideARedactedValueCarryNoneOfIt) {
  model::Snapshot snapshot = model::snapshot_new({.label = "form"});
  snapshot.ui.nodes = {
      {.id = "e1", .role = "input", .name = "API token", .value = "Zq8xK2mW", .depth = 1},
      {.id = "e2", .role = "generic", .name = "", .depth = 2},
      {.id = "e3", .role = "text", .name = "Zq8xK2mW", .depth = 3},
      {.id = "e4",
       .role = "input",
       .name = "Key",
       .value = "a\n-----BEGIN PRIVATE KEY-----\nMIIE",
       .depth = 1},
      {.id = "e5", .role = "text", .name = "MIIE", .value = "MIIE", .depth = 2},
      {.id = "e6", .role = "button", .name = "Save", .depth = 1},
  };
  redact_snapshot(snapshot);
  const auto& nodes = snapshot.ui.nodes;
  EXPECT_EQ(nodes[0].value, "<REDACTED>");
  EXPECT_EQ(nodes[1].name, "");
  EXPECT_EQ(nodes[2].name, "<REDACTED>");
  EXPECT_EQ(nodes[3].value, "a\n<REDACTED>");
  EXPECT_EQ(nodes[4].name, "<REDACTED>");
  EXPECT_EQ(nodes[4].value, "<REDACTED>");
  EXPECT_EQ(nodes[5].name, "Save");
}

TEST(RedactSnapshot, RedactingAgainChangesNothing) {
  for (model::Snapshot snapshot : {secret_fixture(), bench::full_cap_snapshot()}) {
    redact_snapshot(snapshot);
    model::Snapshot again = snapshot;
    redact_snapshot(again);
    EXPECT_EQ(again, snapshot);
  }
  std::vector<std::string> texts;
  for (const auto& c : text_cases()) texts.push_back(c.input);
  for (const Forms::Leak& leak : forms().leaks) texts.push_back(leak.text);
  for (const std::string& text : texts) {
    model::Snapshot snapshot = carrying(text);
    redact_snapshot(snapshot);
    model::Snapshot again = snapshot;
    redact_snapshot(again);
    EXPECT_EQ(again, snapshot) << text;
  }
}

TEST(RedactSnapshot, ManyThreadsRedactAtOnce) {
  const model::Snapshot fixture = secret_fixture();
  model::Snapshot expected = fixture;
  redact_snapshot(expected);
  std::vector<model::Snapshot> results(8, fixture);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result] { redact_snapshot(result); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace vistrel::core
