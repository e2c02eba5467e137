#include "core/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/fixtures.hpp"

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
