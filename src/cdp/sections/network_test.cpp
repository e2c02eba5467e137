#include "cdp/sections/network.hpp"

#include <gtest/gtest.h>

#include "core/redact.hpp"
#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

std::vector<CdpEvent> events(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<CdpEvent> result;
  for (const auto& [method, params] : list) result.push_back({method, parse(params)});
  return result;
}

// Recorded from Chromium fetching a text file, a 404 and an aborted request (headers shortened).
const std::vector<CdpEvent> RECORDED = events({
    {"Network.requestWillBeSent",
     R"({"requestId":"28031.3","timestamp":3241.009843,"request":{"method":"GET","url":"http://127.0.0.1:18931/cdp/data.txt","headers":{"Referer":"http://127.0.0.1:18931/cdp/page.html","sec-ch-ua-mobile":"?0"}}})"},
    {"Network.requestWillBeSentExtraInfo", R"({"requestId":"28031.3"})"},
    {"Network.responseReceived",
     R"({"requestId":"28031.3","timestamp":3241.018419,"response":{"url":"http://127.0.0.1:18931/cdp/data.txt","status":200,"statusText":"OK","encodedDataLength":186,"headers":{"Content-Length":"30","Content-type":"text/plain"}}})"},
    {"Network.loadingFinished",
     R"({"requestId":"28031.3","timestamp":3241.018643,"encodedDataLength":216})"},
    {"Network.requestWillBeSent",
     R"({"requestId":"28031.5","timestamp":3241.02828,"request":{"method":"GET","url":"http://127.0.0.1:18931/cdp/missing.txt","headers":{}}})"},
    {"Network.responseReceived",
     R"({"requestId":"28031.5","timestamp":3241.03525,"response":{"url":"http://127.0.0.1:18931/cdp/missing.txt","status":404,"statusText":"File not found","encodedDataLength":185,"headers":{"Content-Length":"335"}}})"},
    {"Network.loadingFinished",
     R"({"requestId":"28031.5","timestamp":3241.034467,"encodedDataLength":520})"},
    {"Network.requestWillBeSent",
     R"({"requestId":"28031.7","timestamp":3241.039399,"request":{"method":"GET","url":"http://127.0.0.1:18931/cdp/slow.txt"}})"},
    {"Network.loadingFailed",
     R"({"requestId":"28031.7","timestamp":3241.040446,"errorText":"net::ERR_ABORTED","canceled":true})"},
});

TEST(NetworkFold, FoldsRecordedEventsPerRequestId) {
  std::vector<NetworkEntry> entries = fold_network_events(RECORDED);
  ASSERT_EQ(entries.size(), 3u);
  const model::NetRequest& text = entries[0].request;
  EXPECT_EQ(text.method, "GET");
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.duration_ms, 9u);
  EXPECT_EQ(text.bytes, 216u);
  EXPECT_FALSE(text.failed);
  EXPECT_EQ(text.headers, (model::TextMap{{"Content-Length", "30"},
                                          {"Content-type", "text/plain"},
                                          {"Referer", "http://127.0.0.1:18931/cdp/page.html"},
                                          {"sec-ch-ua-mobile", "?0"}}));
  EXPECT_TRUE(entries[0].finished);
  const model::NetRequest& missing = entries[1].request;
  EXPECT_TRUE(missing.failed);
  EXPECT_EQ(missing.error, "File not found");
  EXPECT_EQ(missing.duration_ms, 6u);
  const model::NetRequest& aborted = entries[2].request;
  EXPECT_TRUE(aborted.failed);
  EXPECT_EQ(aborted.error, "net::ERR_ABORTED");
  EXPECT_EQ(aborted.duration_ms, 1u);
  EXPECT_FALSE(entries[2].finished);
}

TEST(NetworkFold, HandlesRedirectsOrphansAndErrorRules) {
  std::vector<NetworkEntry> entries = fold_network_events(events({
      {"Network.requestWillBeSent",
       R"({"requestId":"1","timestamp":10.0,"request":{"method":"post","url":"u1","headers":{"X":"a","N":5,"B":true,"Z":null}}})"},
      {"Network.requestWillBeSent",
       R"({"requestId":"1","timestamp":11.0,"request":{"method":"get","url":"u2"}})"},
      {"Network.responseReceived",
       R"({"requestId":"1","response":{"status":404,"statusText":" Not Found ","headers":{"X":"b","F":1.5}}})"},
      {"Network.loadingFinished", R"({"requestId":"1","timestamp":10.25})"},
      {"Network.loadingFailed", R"({"requestId":"1","errorText":"net::ERR_ABORTED"})"},
      {"Network.responseReceived",
       R"({"requestId":"2","timestamp":1,"response":{"url":"u3","status":500}})"},
      {"Network.responseReceived",
       R"({"requestId":"2","response":{"status":503,"statusText":"late"}})"},
      {"Network.loadingFinished", R"({"requestId":"2","timestamp":0.5})"},
      {"Network.loadingFailed", R"({"requestId":"3","canceled":true})"},
      {"Network.requestWillBeSent", R"({"requestId":4,"request":{"url":"no string id"}})"},
      {"Network.requestWillBeSent", R"({"requestId":"5","request":{"url":""}})"},
      {"Network.requestWillBeSent", R"({"requestId":"6","request":{"url":"u6"}})"},
      {"Network.loadingFailed", R"({"requestId":"6","canceled":true})"},
  }));
  ASSERT_EQ(entries.size(), 3u);
  const model::NetRequest& redirected = entries[0].request;
  EXPECT_EQ(redirected.method, "GET");
  EXPECT_EQ(redirected.url, "u2");
  EXPECT_EQ(redirected.duration_ms, 250u);
  EXPECT_EQ(redirected.error, "net::ERR_ABORTED");
  EXPECT_EQ(redirected.headers,
            (model::TextMap{{"B", "true"}, {"F", "1.5"}, {"N", "5"}, {"X", "b"}}));
  const model::NetRequest& orphan = entries[1].request;
  EXPECT_EQ(orphan.method, "GET");
  EXPECT_EQ(orphan.url, "u3");
  EXPECT_EQ(orphan.status, 503);
  EXPECT_EQ(orphan.error, "late");  // the first status had no text
  EXPECT_EQ(orphan.duration_ms, std::nullopt);
  EXPECT_EQ(entries[2].request.error, "canceled");
}

NetworkEntry finished_entry(bool failed) {
  NetworkEntry entry;
  entry.finished = true;
  entry.request.failed = failed;
  return entry;
}

TEST(NetworkPreviews, FetchesProblemsFirstThenTheLatest) {
  std::vector<NetworkEntry> entries(30, finished_entry(false));
  entries[3] = finished_entry(true);
  entries[10] = finished_entry(true);
  entries.push_back(NetworkEntry{});  // neither finished nor answered
  std::vector<std::size_t> expected = {10, 3};
  for (std::size_t i = 29; expected.size() < MAX_BODY_PREVIEWS; --i) {
    if (i != 3 && i != 10) expected.push_back(i);
  }
  EXPECT_EQ(body_preview_candidates(entries), expected);
}

TEST(NetworkPreviews, CutsTextAndNamesBase64Bodies) {
  std::string long_body(600, 'x');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"body":"hello from the fixture server\n","base64Encoded":false})",
       "hello from the fixture server\n"},
      {R"({"body":"AAEC//4gYmluYXJ5Cg==","base64Encoded":true})", "<base64 20 bytes>"},
      {R"({"body":"","base64Encoded":false})", std::nullopt},
      {R"({"base64Encoded":true})", std::nullopt},
      {R"({"body":")" + long_body + R"("})", std::string(512, 'x') + "…"},
      {R"({"body":")" + std::string(512, 'y') + R"("})", std::string(512, 'y')},
  };
  for (const auto& [result, expected] : cases) {
    for (bool mask : {false, true}) {
      EXPECT_EQ(body_preview_text(parse(result), mask), expected) << result;
    }
  }
}

// The cut comes before redaction, so a secret member cut before its closing quote must still go.
TEST(NetworkPreviews, SecretCutWithItsPreviewLeavesNothingBehindRedaction) {
  std::string secret;
  while (secret.size() < 2 * BODY_PREVIEW_CHARS) secret += "ZqSecret";
  std::optional<std::string> preview = body_preview_text(
      parse(R"({"body":"{\"user\": \"bob\", \"access_token\" : \")" + secret + R"(\"}"})"), false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(core::redact_text(*preview), R"({"user": "bob", "access_token": "<REDACTED>)");
}

// A cut inside a URL's password before its "@" leaves what no rule recognises; the preview masks
// that end when the capture is redacted, and only then.
TEST(NetworkPreviews, MasksAPartialSecretAtTheCutEndWhenAsked) {
  const std::string head(BODY_PREVIEW_CHARS - 30, 'a');
  const json::Value result =
      parse(R"({"body":")" + head + R"( db=postgresql://app:Lv6KqZ8xWm3TpR7y@db/x"})");
  EXPECT_EQ(body_preview_text(result, false), head + " db=postgresql://app:Lv6KqZ8xW\u2026");
  EXPECT_EQ(body_preview_text(result, true), head + " db=postgresql://<REDACTED>\u2026");
}

TEST(NetworkResourceTiming, AddsUnseenEntries) {
  json::Value timing = parse(R"([
    {"name":"u1","duration":5,"transferSize":10,"encodedBodySize":3,"responseStatus":200},
    {"name":" http://a/x ","duration":12.5,"transferSize":0,"encodedBodySize":1200,"responseStatus":0},
    {"name":"http://a/y","duration":-1,"transferSize":0,"encodedBodySize":0,"responseStatus":404},
    {"name":"http://a/y","duration":1},
    {"name":"  "},
    {"duration":3}
  ])");
  std::vector<model::NetRequest> requests = resource_timing_requests(timing, {"u1"});
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].url, "http://a/x");
  EXPECT_EQ(requests[0].status, std::nullopt);
  EXPECT_FALSE(requests[0].failed);
  EXPECT_EQ(requests[0].bytes, 1200u);
  EXPECT_EQ(requests[0].duration_ms, 13u);
  EXPECT_EQ(requests[1].status, 404);
  EXPECT_TRUE(requests[1].failed);
  EXPECT_EQ(requests[1].duration_ms, std::nullopt);
  EXPECT_EQ(requests[1].bytes, std::nullopt);
  EXPECT_EQ(requests[2].url, "http://a/y");
  EXPECT_TRUE(resource_timing_requests(parse("{}"), {}).empty());
}

}  // namespace
}  // namespace vistrel::cdp
