/*
 * Pins down the snapshot's JSON form in both directions. `golden_snapshot` builds a record full of
 * edge values that must match a fixture file byte for byte when written and compare equal when
 * read back. A table of small inputs fixes the defaults, the accepted forms and the exact error
 * texts with their positions, using `document_outcome` to reduce success and failure alike to one
 * string. The last tests cover nesting in skipped values, positions in multi-line text, and lists
 * longer than their caps.
 */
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
  // `pid` 0 and the empty `title` are present values and must not be confused with absent ones.
  // The viewport height is the largest u32, and `extra` is listed out of order although the map
  // holds "cdp_port" before "children".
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
  // The first node leaves `value` and `bounds` unset and keeps the default depth. The second sets
  // them, with an empty string as value, the largest u16 as depth and both i32 extremes in its
  // bounds.
  s.ui.nodes = {{.id = "e1", .role = "window", .name = ""},
                {.id = "e2",
                 .role = "input",
                 .name = "Search\tbox",
                 .value = "",
                 .states = {"focused", "protected"},
                 .depth = 65535,
                 .bounds = {{-8, INT32_MIN, INT32_MAX, 0}}}};
  // Lower than the two nodes above, so the test notices if writing or reading replaces the stored
  // total with the larger count that `total_count_or_len` would give.
  s.ui.total_count = 0;
  s.ui.truncated = true;
  // The first message mixes control characters that have short JSON escapes, such as the line
  // break, with ones that do not, such as 0x01. The second has a two-byte and a four-byte UTF-8
  // character.
  s.logs.entries = {
      {.level = LogLevel::error, .source = "console", .message = "line1\nline2\r\x01\x1b\x7f\b\f"},
      {.timestamp = "",
       .level = LogLevel::debug,
       .source = "stderr",
       .message = "caf\u00e9 \U0001F600",
       .location = "https://shop.example/app.js:10:5"},
  };
  // The first request has just a method and a URL, so its optionals are absent; the second sets
  // them, with zero bytes and an empty error. Its two header names differ only in case and are
  // separate keys in a `TextMap`, with "Content-Type" sorting first.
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
  // An absent `remote` and an empty one stand side by side, and the states keep their upper case
  // because they are stored as plain text.
  s.network.sockets = {
      {.proto = "tcp", .state = "LISTEN", .local = "127.0.0.1:9222", .pid = UINT32_MAX},
      {.proto = "tcp6", .state = "ESTABLISHED", .local = "[::1]:50000", .remote = "", .pid = 1},
  };
  s.network.total_requests = 9;
  s.network.total_sockets = 2;
  s.network.truncated = true;
  // The repeated "Secure" flag must survive in its place: flags are an ordered list, not a set.
  // `scope` is absent in the first item and empty in the second.
  s.storage.items = {
      {.kind = StorageKind::cookie,
       .key = "sid",
       .value = "<REDACTED>",
       .flags = {"Secure", "HttpOnly", "Secure"}},
      {.kind = StorageKind::env, .scope = "", .key = "PATH", .value = "/usr/bin"},
  };
  // The largest u64 cannot pass through a double unchanged, so this total comes back equal only if
  // it is handled as an integer throughout.
  s.storage.total_count = UINT64_MAX;
  s.warnings = {"collector `cdp` failed: \"quoted\" \\ back",
                "native target has no visible top-level window for UIA capture"};
  // The default is true, so a reader that dropped this field would be caught by the comparison.
  s.redacted = false;
  return s;
}

std::string golden_text() {
  // Binary mode keeps line breaks as they are on each platform, which a byte comparison needs. A
  // file that cannot be opened gives an empty string, not an error here.
  std::ifstream file(VISTREL_SOURCE_DIR "/tests/fixtures/snapshot_golden.json", std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

struct ReadCase {
  std::string_view input;
  std::string_view outcome;
};

// The error text, or the document read and written back compactly.
std::string document_outcome(std::string_view input) {
  auto snapshot = parse_snapshot_json(input);
  return snapshot ? snapshot_serialize_compact(*snapshot) : snapshot.error().text();
}

TEST(SnapshotJson, WritesTheGoldenDocumentByteForByte) {
  std::string golden = golden_text();
  // Stops the test when the fixture could not be read; calling `back` on an empty string would be
  // undefined.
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
  // Shows what is left out and what is not: unset optionals, the empty `extra` map and the empty
  // warnings vanish, while empty main lists appear as `[]` and the flags are written at their
  // defaults.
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

TEST(SnapshotJson, ReadsDocumentsAndRefusesWithPositions) {
  // A wrong value is reported at its last character: 4294967296 starts at column 19 and the error
  // names column 28. A missing field is reported at the closing bracket, and a duplicate at the
  // end of its second key, before its value is read. Names are case-sensitive, so "Target" is
  // skipped as unknown and `target` is then missing. An array may stop after the three required
  // elements; a tenth element or a comma after the ninth is refused.
  const ReadCase cases[] = {
      {R"()", R"(EOF while parsing a value at line 1 column 0)"},
      {"  \n ", R"(EOF while parsing a value at line 2 column 1)"},
      {"\xef"
       "\xbb"
       "\xbf"
       "{}",
       R"(expected value at line 1 column 1)"},
      {R"({})", R"(missing field `schema_version` at line 1 column 2)"},
      {R"({"schema_version":1})", R"(missing field `captured_at` at line 1 column 20)"},
      {R"({"schema_version":1,"captured_at":"t"})",
       R"(missing field `target` at line 1 column 38)"},
      {R"({"schema_version":1,"captured_at":"t","Target":{"label":"x"}})",
       R"(missing field `target` at line 1 column 61)"},
      {R"([])", R"(invalid length 0, expected struct Snapshot with 9 elements at line 1 column 2)"},
      {R"([1])",
       R"(invalid length 1, expected struct Snapshot with 9 elements at line 1 column 3)"},
      {R"([1,"t"])",
       R"(invalid length 2, expected struct Snapshot with 9 elements at line 1 column 7)"},
      {R"(null)", R"(invalid type: null, expected struct Snapshot at line 1 column 4)"},
      {R"(5)", R"(invalid type: integer `5`, expected struct Snapshot at line 1 column 1)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"}})",
       R"({"schema_version":1,"captured_at":"t","target":{"label":"x","kind":"native"},"ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},"network":{"requests":[],"sockets":[],"truncated":false},"storage":{"items":[],"truncated":false},"redacted":true})"},
      {"{\"schema_version\":1,\"captured_at\":\"t\",\"target\":{\"label\":\"x\"}}\n\n  \t\r\n",
       R"({"schema_version":1,"captured_at":"t","target":{"label":"x","kind":"native"},"ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},"network":{"requests":[],"sockets":[],"truncated":false},"storage":{"items":[],"truncated":false},"redacted":true})"},
      {R"([1,"t",{"label":"x"}])",
       R"({"schema_version":1,"captured_at":"t","target":{"label":"x","kind":"native"},"ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},"network":{"requests":[],"sockets":[],"truncated":false},"storage":{"items":[],"truncated":false},"redacted":true})"},
      {R"({"redacted":true,"warnings":[],"storage":{},"network":[],"logs":{},"ui":[],"target":["x"],"captured_at":"t","schema_version":1})",
       R"({"schema_version":1,"captured_at":"t","target":{"label":"x","kind":"native"},"ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},"network":{"requests":[],"sockets":[],"truncated":false},"storage":{"items":[],"truncated":false},"redacted":true})"},
      {R"({"schema_version":2,"captured_at":"","target":{"label":"x"},"warnings":["a\"b\\c\nd"],"redacted":false})",
       R"({"schema_version":2,"captured_at":"","target":{"label":"x","kind":"native"},"ui":{"nodes":[],"truncated":false},"logs":{"entries":[],"truncated":false},"network":{"requests":[],"sockets":[],"truncated":false},"storage":{"items":[],"truncated":false},"warnings":["a\"b\\c\nd"],"redacted":false})"},
      {"{\"schema_version\":1,\"captured_at\":\"t\",\"target\":{\"label\":\"x\"}}\n{}",
       R"(trailing characters at line 2 column 1)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"}} x)",
       R"(trailing characters at line 1 column 63)"},
      {R"([1,"t",{"label":"x"},{},{},{},{},[],true,1])",
       R"(trailing characters at line 1 column 42)"},
      {R"([1,"t",{"label":"x"},{},{},{},{},[],true,])", R"(trailing comma at line 1 column 42)"},
      {R"({"schema_version":-1})",
       R"(invalid value: integer `-1`, expected u32 at line 1 column 20)"},
      {R"({"schema_version":4294967296})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 28)"},
      {R"({"schema_version":1.5})",
       R"(invalid type: floating point `1.5`, expected u32 at line 1 column 21)"},
      {R"({"schema_version":"1"})",
       R"(invalid type: string "1", expected u32 at line 1 column 21)"},
      {R"({"schema_version":null})", R"(invalid type: null, expected u32 at line 1 column 22)"},
      {R"({"captured_at":5})",
       R"(invalid type: integer `5`, expected a string at line 1 column 16)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"target":{"label":"x"}})",
       R"(duplicate field `target` at line 1 column 69)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"warnings":null})",
       R"(invalid type: null, expected a sequence at line 1 column 76)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"ui":null})",
       R"(invalid type: null, expected struct UiSection at line 1 column 70)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"logs":7})",
       R"(invalid type: integer `7`, expected struct LogsSection at line 1 column 69)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"network":"n"})",
       R"(invalid type: string "n", expected struct NetworkSection at line 1 column 74)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"storage":false})",
       R"(invalid type: boolean `false`, expected struct StorageSection at line 1 column 76)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"redacted":null})",
       R"(invalid type: null, expected a boolean at line 1 column 76)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"redacted":1})",
       R"(invalid type: integer `1`, expected a boolean at line 1 column 73)"},
      {R"({"target":null})",
       R"(invalid type: null, expected struct TargetMeta at line 1 column 14)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"ui":{"nodes":[{"role":"r","name":"n"}]}})",
       R"(missing field `id` at line 1 column 99)"},
      {R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"redacted":true,"redacted":true})",
       R"(duplicate field `redacted` at line 1 column 87)"},
      {R"({"schema_version":1,"captured_at":"t")",
       R"(EOF while parsing an object at line 1 column 37)"},
      {R"({"schema_version":1 "captured_at":"t"})", R"(expected `,` or `}` at line 1 column 21)"},
  };
  // Prints the input on a mismatch, since the cases have no names, and goes on to the next one.
  for (const auto& c : cases) EXPECT_EQ(document_outcome(c.input), c.outcome) << c.input;
}

TEST(SnapshotJson, SkippedValuesTakeNoNestingLevels) {
  // 200 levels exceed the limit of 128, so the document is accepted only because the value of an
  // unknown key is skipped without counting against it.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string input =
      R"({"schema_version":1,"captured_at":"t","target":{"label":"x"},"unknown":)" + deep + "}";
  ASSERT_TRUE(parse_snapshot_json(input).has_value());
}

TEST(SnapshotJson, GoldenDocumentReadsBackEqualAndWritesTheSameBytes) {
  std::string golden = golden_text();
  auto snapshot = parse_snapshot_json(golden);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().text();
  // Compares every member, so a field lost in reading shows up here even if the writer would leave
  // it out of the text compared below.
  EXPECT_EQ(*snapshot, golden_snapshot());
  // The parser accepted the final line break as trailing whitespace, but the writer does not
  // produce one.
  golden.pop_back();
  EXPECT_EQ(snapshot_serialize_pretty(*snapshot), golden);
}

TEST(SnapshotJson, PositionsCountLinesOfPrettyDocuments) {
  std::string golden = golden_text();
  // Edits a fresh copy each time, so the cases do not affect each other. If `from` is not in the
  // fixture, `find` returns npos and `std::string::replace` throws, which fails the test rather
  // than checking unedited text.
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string text = golden;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // One above the u16 maximum. Column 22 is the last digit: eight spaces of indent, nine
  // characters for the key, colon and space, then five digits.
  EXPECT_EQ(document_outcome(replace("\"depth\": 65535", "\"depth\": 65536")),
            "invalid value: integer `65536`, expected u16 at line 39 column 22");
  // Matches the second socket, whose `pid` is 1 and comes last in its object. The added key starts
  // its own line without indent, so its closing quote is at column 5.
  EXPECT_EQ(document_outcome(replace("\"pid\": 1\n", "\"pid\": 1,\n\"pid\": 1\n")),
            "duplicate field `pid` at line 103 column 5");
}

// Reading applies no caps: lists beyond them and totals below them come back unchanged.
TEST(SnapshotJson, FullCapSnapshotRoundTripsInBothLayouts) {
  Snapshot full = bench::full_cap_snapshot();
  // Adds one entry past the cap to the nodes, and below to the storage items, so a reader that
  // called `enforce_section_caps` would lose an entry and fail the comparison.
  full.ui.nodes.push_back(bench::full_cap_node(MAX_UI_NODES));
  full.storage.items.push_back(bench::full_cap_item(MAX_STORAGE_ITEMS));
  // Far below the number of items, to show that the stored total is not raised to the list's
  // length.
  full.storage.total_count = 3;
  // Both texts must read back to the same snapshot, which shows that whitespace carries no meaning
  // for the reader.
  for (const std::string& text :
       {snapshot_serialize_pretty(full), snapshot_serialize_compact(full)}) {
    auto read = parse_snapshot_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, full);
  }
}

}  // namespace
}  // namespace vistrel::model
