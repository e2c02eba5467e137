#include "model/snapshot_json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bench/fixtures.hpp"

namespace vistrel::model {
namespace {

// Every field set, every optional both present-and-empty and absent somewhere, and texts that
// need each kind of escape.
Snapshot golden_snapshot() {
  Snapshot s;
  s.captured_at = "2024-05-01T10:20:30Z";
  s.target = {.label = "Shop \u2014 \"Orders\"",
              .kind = TargetKind::cdp_native,
              .pid = 0,
              .exe = "C:\\Program Files\\Shop\\shop.exe",
              .url = "https://shop.example/orders?q=a/b",
              .title = "",
              .viewport = {{1920, 4294967295u}},
              .focus_ref = "e2",
              .memory_bytes = UINT64_MAX,
              .extra = {{"children", "3"}, {"cdp_port", "9222"}}};
  s.ui.nodes = {{.id = "e1", .role = "window", .name = ""},
                {.id = "e2",
                 .role = "input",
                 .name = "Search\tbox",
                 .value = "",
                 .states = {"focused", "protected"},
                 .depth = 65535,
                 .bounds = {{-8, INT32_MIN, INT32_MAX, 0}}}};
  s.ui.total_count = 0;
  s.ui.truncated = true;
  s.logs.entries = {
      {.level = LogLevel::error, .source = "console", .message = "line1\nline2\r\x01\x1b\x7f\b\f"},
      {.timestamp = "",
       .level = LogLevel::debug,
       .source = "stderr",
       .message = "caf\u00e9 \U0001F600",
       .location = "https://shop.example/app.js:10:5"},
  };
  s.network.requests = {
      {.method = "GET", .url = "https://shop.example/api"},
      {.method = "POST",
       .url = "https://shop.example/api/orders",
       .status = 404,
       .duration_ms = 12,
       .bytes = 0,
       .failed = true,
       .error = "",
       .headers = {{"content-type", "text/plain"}, {"Content-Type", "application/json"}},
       .body_preview = "<base64 12 bytes>"},
  };
  s.network.sockets = {
      {.proto = "tcp", .state = "LISTEN", .local = "127.0.0.1:9222", .pid = UINT32_MAX},
      {.proto = "tcp6", .state = "ESTABLISHED", .local = "[::1]:50000", .remote = "", .pid = 1},
  };
  s.network.total_requests = 9;
  s.network.total_sockets = 2;
  s.network.truncated = true;
  s.storage.items = {
      {.kind = StorageKind::cookie,
       .key = "sid",
       .value = "<REDACTED>",
       .flags = {"Secure", "HttpOnly", "Secure"}},
      {.kind = StorageKind::env, .scope = "", .key = "PATH", .value = "/usr/bin"},
  };
  s.storage.total_count = UINT64_MAX;
  s.warnings = {"collector `cdp` failed: \"quoted\" \\ back",
                "native target has no visible top-level window for UIA capture"};
  s.redacted = false;
  return s;
}

std::string golden_text() {
  std::ifstream file(VISTREL_SOURCE_DIR "/tests/fixtures/snapshot_golden.json", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(SnapshotJson, WritesTheGoldenDocumentByteForByte) {
  std::string golden = golden_text();
  ASSERT_FALSE(golden.empty());
  // The fixture ends in the line break every text file here has; the document itself does not.
  ASSERT_EQ(golden.back(), '\n');
  golden.pop_back();
  EXPECT_EQ(snapshot_serialize_pretty(golden_snapshot()), golden);
}

TEST(SnapshotJson, EmptySnapshotLayout) {
  Snapshot s;
  s.captured_at = "t";
  s.target.label = "x";
  EXPECT_EQ(snapshot_serialize_pretty(s),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"captured_at\": \"t\",\n"
            "  \"target\": {\n"
            "    \"label\": \"x\",\n"
            "    \"kind\": \"native\"\n"
            "  },\n"
            "  \"ui\": {\n"
            "    \"nodes\": [],\n"
            "    \"truncated\": false\n"
            "  },\n"
            "  \"logs\": {\n"
            "    \"entries\": [],\n"
            "    \"truncated\": false\n"
            "  },\n"
            "  \"network\": {\n"
            "    \"requests\": [],\n"
            "    \"sockets\": [],\n"
            "    \"truncated\": false\n"
            "  },\n"
            "  \"storage\": {\n"
            "    \"items\": [],\n"
            "    \"truncated\": false\n"
            "  },\n"
            "  \"redacted\": true\n"
            "}");
  EXPECT_EQ(snapshot_serialize_compact(s),
            R"({"schema_version":1,"captured_at":"t","target":{"label":"x","kind":"native"},)"
            R"("ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},)"
            R"("network":{"requests":[],"sockets":[],"truncated":false},)"
            R"("storage":{"items":[],"truncated":false},"redacted":true})");
}

}  // namespace
}  // namespace vistrel::model
