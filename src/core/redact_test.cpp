#include "core/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "bench/fixtures.hpp"
#include "core/render.hpp"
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
      {"cookie_name", true},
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
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_key(c.key), c.sensitive) << c.key;
  EXPECT_TRUE(is_sensitive_header(" Set-Cookie "));
  EXPECT_TRUE(is_sensitive_header("X-API-KEY"));
  EXPECT_FALSE(is_sensitive_header("x-api-keys"));
}

TEST(ClassifyToken, NamesTheFirstKindThatMatches) {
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
      {"bearer\tabcdefgh", TokenKind::bearer},
      {"Bearer abc", std::nullopt},
      {"Basic dXNlcjpwYXNzd29yZA==", TokenKind::basic},
      {"sk-abcdefghijklmnop1234", TokenKind::api_key},
      {"sk-short", std::nullopt},
      {"ghp_abcdefghijklmnopqrstuvwxyz0123456789", TokenKind::api_key},
      {"gho_ABCDEFGHIJKLMNOPQRSTUV", TokenKind::api_key},
      {"ghx_ABCDEFGHIJKLMNOPQRSTUV", std::nullopt},
      {"github_pat_11ABCDEFG0123456789_abcdefghij", TokenKind::api_key},
      {"AIzaSyA1234567890abcdefghijklmnopqrstu", TokenKind::api_key},
      {"AKIAIOSFODNN7EXAMPLE", TokenKind::api_key},
      {"AKIAIOSFODNN7EXAMPLEX", std::nullopt},
      {"xoxb-1234567890-abcdef", TokenKind::api_key},
      {"xoxz-1234567890-abcdef", std::nullopt},
      {"the key is sk-abcdefghijklmnop1234!", TokenKind::api_key},
      {"plain value", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_token(c.value), c.kind) << c.value;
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
      // The scheme word takes its credential along into the assignment's value.
      {"authorization=Bearer abcdefgh12345", "authorization=<REDACTED:bearer>"},
      {"auth=Basic dXNlcjpwYXNzd29yZA== next", "auth=<REDACTED:basic> next"},
      {"h=bearer abcdefgh12345&x=1", "h=<REDACTED:bearer>&x=1"},
      {"password=\"Bearer abcdefgh12345\"", "password=\"<REDACTED:bearer>\""},
      {"token=Bearer", "token=<REDACTED>"},
      {"mode=basic ok", "mode=basic ok"},
      // Without a credential-shaped run after it the scheme word is the whole value.
      {"auth_mode=Bearer only", "auth_mode=<REDACTED> only"},
      {"WWW-Authenticate=Basic realm=\"x\"", "WWW-Authenticate=<REDACTED> realm=\"x\""},
      {"x: Bearer abcdefgh12345", "x: Bearer <REDACTED:bearer>"},
      {"password: hunter2 user: bob", "password: <REDACTED> user: bob"},
      {"db_password = x y", "db_password = <REDACTED> y"},
      {"session_token:\t'abc' ok", "session_token:\t'<REDACTED>' ok"},
      {"note: token: abc", "note: token: <REDACTED>"},
      {"password\u00a0:\u00a0hunter2 ok", "password\u00a0:\u00a0<REDACTED> ok"},
      {"x.password = a a.b-c_token: b 9: c",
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
  };
  return cases;
}

const std::vector<Rewrite>& url_cases() {
  static const std::vector<Rewrite> cases = {
      {"https://example.com/a?page=2&access_token=abc123&sig=xyz",
       "https://example.com/a?page=2&access_token=<REDACTED>&sig=xyz"},
      {"https://x/?q=" + JWT + "#top", "https://x/?q=<REDACTED:jwt>#top"},
      {"FTP://user:pw@host/file", "FTP://<REDACTED>@host/file"},
      {"wss://host/s?access_token=<REDACTED:jwt>", "wss://host/s?access_token=<REDACTED:jwt>"},
      {"https://x/?token=<REDACTED>&a=1", "https://x/?token=<REDACTED>&a=1"},
      {"https://x/p?key=sk-abcdefghijklmnop1234", "https://x/p?key=<REDACTED:api_key>"},
      {"https://x/path", "https://x/path"},
      {"postgres://app:pw@db/prod", "postgres://<REDACTED>@db/prod"},
      {"https://app/cb#access_token=abc&state=ok",
       "https://app/cb#access_token=<REDACTED>&state=ok"},
      {"https://app/#section=intro", "https://app/#section=intro"},
      {"https://app/cb#id_token=abc", "https://app/cb#id_token=<REDACTED>"},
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
  };
  return cases;
}

TEST(RedactText, RewritesSecretsAndNothingElse) {
  for (const auto& c : text_cases()) EXPECT_EQ(redact_text(c.input), c.output) << c.input;
}

TEST(RedactUrl, RewritesUserInfoSensitiveQueryValuesAndTokens) {
  for (const auto& c : url_cases()) EXPECT_EQ(redact_url(c.input), c.output) << c.input;
}

TEST(RedactField, JudgesTheValueByItsKey) {
  for (const auto& c : field_cases()) {
    EXPECT_EQ(redact_field(c.key, c.value), c.output) << c.key << "=" << c.value;
  }
}

TEST(Redaction, RedactedTextIsLeftAlone) {
  for (const auto& c : text_cases()) EXPECT_EQ(redact_text(c.output), c.output) << c.output;
  for (const auto& c : url_cases()) EXPECT_EQ(redact_url(c.output), c.output) << c.output;
  for (const auto& c : field_cases()) {
    EXPECT_EQ(redact_field(c.key, c.output), c.output) << c.key << "=" << c.output;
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
      {"call with basic dXNl", "call with basic <REDACTED:basic>"},
      {"login password=\"ZqSec", "login password=\"<REDACTED>"},
      {"login password: Zq", "login password: <REDACTED>"},
      {"{\"user\":\"bob\",\"token\":\"Zq", "{\"user\":\"bob\",\"token\": \"<REDACTED>"},
      // Nothing that may be a secret stands at the cut.
      {"", ""},
      {"plain words cut he", "plain words cut he"},
      {"see https://example.com/pa", "see https://example.com/pa"},
      {"task-ab12 and mask-ab", "task-ab12 and mask-ab"},
      {"done password=<REDACTED>", "done password=<REDACTED>"},
  };
  for (const auto& c : cases) {
    std::string once = redact_cut_text(c.input);
    EXPECT_EQ(once, c.output) << c.input;
    EXPECT_EQ(redact_cut_text(once), once) << c.input;
    EXPECT_EQ(redact_text(once), once) << c.input;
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
    once = redact_url(text);
    EXPECT_EQ(redact_url(once), once) << text;
    for (const char* key : {"Accept", "password", "Cookie"}) {
      once = redact_field(key, text);
      EXPECT_EQ(redact_field(key, once), once) << key << "=" << text;
    }
  }
}

// No part of a secret may survive a cut made before redaction, at any of the lengths that
// collectors cut values to: UI values in the page (256), UI Automation values and body previews
// (512, with the mark), web-storage values (1024) and log lines (16384 bytes).
std::vector<std::string> cut_secret_texts() {
  std::string run;
  while (run.size() < 17000) run += "ZqSecret";
  const std::string forms[] = {
      "login password=\"" + run + "\" ok",
      "login password = '" + run + "' ok",
      "login {\"user\": \"bob\", \"token\" : \"" + run + "\"}",
      "login session_token: \"" + run + "\\\"\"",
  };
  std::vector<std::string> texts;
  for (const std::string& form : forms) {
    texts.push_back(base::truncate_chars(form, 256));
    texts.push_back(base::truncate_chars(form, 512));
    texts.push_back(form.substr(0, 1024));
    texts.push_back(std::string(base::cut_at_char_boundary(form, 16384)));
  }
  return texts;
}

struct Leak {
  std::string text;
  std::string secret;
  std::string kept;
};

std::vector<Leak> secret_forms() {
  std::vector<Leak> leaks = {
      {"connect postgres://app:Zq7pw@db/prod", "Zq7pw", "db/prod"},
      {"connect mongodb+srv://u:Zq7pw@cluster0.example.net/x", "Zq7pw", "cluster0.example.net"},
      {"connect redis://:Zq7pw@cache:6379/0", "Zq7pw", "cache:6379"},
      {"connect amqp://guest:Zq7pw@mq.local/", "Zq7pw", "mq.local"},
      {"login failed password: Zq7hunter for bob", "Zq7hunter", "for bob"},
      {"loaded db_password = Zq7x from env", "Zq7x", "from env"},
      {"issued session_token: Zq7tok to bob", "Zq7tok", "to bob"},
      {"redirect https://app/cb#access_token=Zq7tok&state=ok", "Zq7tok", "state=ok"},
      {"body {\"password\" :\t\"Zq7\\\"quoted\", \"user\":\"bob\"}", "Zq7", "bob"},
      {"body { \"api_key\":\"Zq7key\"}  done", "Zq7key", "done"},
      {"Proxy-Authorization : Basic Zq7dXNlcjpw\nnext line", "Zq7dXNlcjpw", "next line"},
      {"sent X-Api-Key:Zq7key", "Zq7key", "sent"},
      {"used github_pat_11ZQ7ABCDEFG0123456789_xyzXYZ now", "ZQ7ABCDEFG", "now"},
      {"key -----BEGIN EC PRIVATE KEY-----\nZq7MHcCAQEEI\n-----END EC PRIVATE KEY----- done",
       "Zq7MHcCAQEEI", "done"},
      {"key -----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\nZq7NzaC1rZXkt", "Zq7NzaC1rZXkt", "key"},
  };
  for (std::string& text : cut_secret_texts())
    leaks.push_back({std::move(text), "ZqSecret", "login"});
  return leaks;
}

// Every free-text and value field of a snapshot filled with `text`.
model::Snapshot carrying_in_text_fields(const std::string& text) {
  model::Snapshot snapshot = model::snapshot_new({.label = "leak check"});
  snapshot.target.title = text;
  snapshot.target.extra = {{"note", text}};
  snapshot.ui.nodes = {{.id = "e1", .role = "input", .name = "Note", .value = text},
                       {.id = "e2", .role = "input", .name = text, .value = "plain words"}};
  snapshot.logs.entries = {{.message = text}};
  snapshot.network.requests = {{.method = "GET",
                                .url = "https://x/",
                                .error = text,
                                .headers = {{"Accept", text}},
                                .body_preview = text}};
  snapshot.storage.items = {
      {.kind = model::StorageKind::local_storage, .key = "note", .value = text, .flags = {text}}};
  snapshot.warnings = {text};
  return snapshot;
}

// The same with the URL fields filled with `text` too.
model::Snapshot carrying_everywhere(const std::string& text) {
  model::Snapshot snapshot = carrying_in_text_fields(text);
  snapshot.target.url = text;
  snapshot.logs.entries[0].location = text;
  snapshot.network.requests[0].url = text;
  snapshot.storage.items[0].scope = text;
  return snapshot;
}

TEST(RedactSnapshot, NoSecretFormShowsInTextOrJson) {
  for (const Leak& leak : secret_forms()) {
    model::Snapshot snapshot = carrying_in_text_fields(leak.text);
    redact_snapshot(snapshot);
    for (const std::string& out :
         {render_snapshot_text(snapshot, {}), model::snapshot_serialize_compact(snapshot)}) {
      EXPECT_EQ(out.find(leak.secret), std::string::npos) << leak.text.substr(0, 80);
      EXPECT_NE(out.find(leak.kept), std::string::npos) << leak.text.substr(0, 80);
    }
  }
}

// Each provider's prefix is found in a text that holds no other prefix's letters.
TEST(RedactTokenPatterns, EveryProviderPrefixIsFoundAlone) {
  const char* keys[] = {
      "sk-ABCDEFGHIJKLMNOP1234",
      "ghp_ABCDEFGHIJKLMNOPQRST12",
      "gho_ABCDEFGHIJKLMNOPQRST12",
      "ghu_ABCDEFGHIJKLMNOPQRST12",
      "github_pat_11ABCDEFG0123456789_XYZ",
      "AIzaSyA1234567890ABCDEFGHIJ",
      "AKIAIOSFODNN7EXAMPLE",
      "xoxb-1234567890-ABCDEF",
  };
  for (const std::string key : keys) {
    EXPECT_EQ(redact_text("use " + key + " now"), "use <REDACTED:api_key> now") << key;
    EXPECT_EQ(redact_url("https://x/p/" + key), "https://x/p/<REDACTED:api_key>") << key;
    EXPECT_EQ(redact_field("Accept", key), "<REDACTED:api_key>") << key;
  }
}

TEST(RedactedSentinel, MatchesOnlyAWholeSentinel) {
  EXPECT_TRUE(is_redacted_sentinel("<REDACTED>"));
  EXPECT_TRUE(is_redacted_sentinel("<REDACTED:api_key>"));
  EXPECT_FALSE(is_redacted_sentinel("<REDACTED>\n"));
  EXPECT_FALSE(is_redacted_sentinel(" <REDACTED>"));
  EXPECT_FALSE(is_redacted_sentinel("<REDACTED:Header>"));
  EXPECT_FALSE(is_redacted_sentinel("x <REDACTED>"));
}

// An engine that gives up on a value must not let the value's secrets through.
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
      {.message = "auth=Basic dXNlcjpwYXNzd29yZA== ok", .location = "https://x/app.js?sid=1"}};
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

TEST(RedactSnapshot, RedactingAgainChangesNothing) {
  for (model::Snapshot snapshot : {secret_fixture(), bench::full_cap_snapshot()}) {
    redact_snapshot(snapshot);
    model::Snapshot again = snapshot;
    redact_snapshot(again);
    EXPECT_EQ(again, snapshot);
  }
  for (const std::string& text : padded_and_cut_inputs()) {
    model::Snapshot snapshot = carrying_everywhere(text);
    redact_snapshot(snapshot);
    model::Snapshot again = snapshot;
    redact_snapshot(again);
    EXPECT_EQ(again, snapshot) << text;
  }
}

TEST(RedactSnapshot, SharedPatternsServeManyThreads) {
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
