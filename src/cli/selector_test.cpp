/*
 * Pins the selector grammar with tables of inputs and expected results, then the label choice and
 * the CDP matching. The functions under test take plain values, so no row needs a running process,
 * an endpoint or an existing file. Failing table rows print their text or label to show which one
 * broke.
 */
#include "cli/selector.hpp"

#include <gtest/gtest.h>

namespace vistrel::cli {
namespace {

TEST(Selector, ReadsNativeTargetIds) {
  using Id = std::optional<NativeTargetId>;
  // The rows sit at the edges of the ranges. 4294967296 is one above the largest 32-bit number and
  // is refused. Sixteen "f" digits still fit a handle, one more significant digit does not, and
  // leading zeros are not counted. Zero is refused for both numbers. The prefix may be in upper
  // case, but "-HWND-" may not.
  const std::vector<std::pair<std::string, Id>> cases = {
      {"native:pid-4242-hwnd-0x1A2B", NativeTargetId{4242, 0x1a2b}},
      {"NATIVE:PID-4242-hwnd-1a2b", NativeTargetId{4242, 0x1a2b}},
      {"native:pid-+4242", NativeTargetId{4242, std::nullopt}},
      {"native:pid-12-hwnd-0xffffffffffffffff", NativeTargetId{12, 0xffffffffffffffffu}},
      {"native:pid-12-hwnd-0x00000000000000001", NativeTargetId{12, 1}},
      {"native:pid-0", std::nullopt},
      {"native:pid-", std::nullopt},
      {"native:pid-+", std::nullopt},
      {"native:pid--1", std::nullopt},
      {"native:pid-12-hwnd-", std::nullopt},
      {"native:pid-12-hwnd-0x", std::nullopt},
      {"native:pid-12-hwnd-0x0", std::nullopt},
      {"native:pid-12-hwnd-0x1ffffffffffffffff", std::nullopt},
      {"native:pid-4294967296", std::nullopt},
      {"native:pid-12-HWND-1a", std::nullopt},
      {"native:pid-12-hwnd-xyz", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(parse_native_target_id(text), id) << text;
}

TEST(Selector, ReadsCdpForms) {
  EXPECT_EQ(strip_cdp_prefix("Cdp: 9222 "), "9222");
  // "cd" is shorter than the prefix and must come back unchanged.
  EXPECT_EQ(strip_cdp_prefix("cd"), "cd");
  EXPECT_EQ(strip_cdp_prefix("checkout"), "checkout");
  for (const char* url : {"HTTP://127.0.0.1:9222", "ws://x", "https://a", "WSS://b"}) {
    EXPECT_TRUE(has_url_scheme(url)) << url;
  }
  EXPECT_FALSE(has_url_scheme("ftp://a"));
  // Covers each way to qualify, then a word without a colon, a text whose colons do not make an
  // endpoint, and the empty text.
  const std::vector<std::pair<std::string, bool>> endpoints = {
      {"9222", true},      {"localhost:9222", true}, {"http://127.0.0.1:9222", true},
      {"checkout", false}, {"a:b:c", false},         {"", false},
  };
  for (const auto& [text, expected] : endpoints) {
    EXPECT_EQ(is_cdp_endpoint_selector(text), expected) << text;
  }
}

TEST(Selector, LabelsFilesOnlyCaptures) {
  struct LabelCase {
    std::vector<std::filesystem::path> log_paths;
    std::vector<std::filesystem::path> storage_dirs;
    std::string label;
  };
  // Trailing separators and a final "." are skipped to reach the real name, so "logs/./app.log/./"
  // gives "app.log". "fx/../" ends in "..", which is no usable name, so the label falls back to
  // "local" instead of "fx".
  std::vector<LabelCase> cases = {
      {{}, {}, "local"},
      {{"/var/log/app.log", "other.log"}, {}, "app.log"},
      {{"/"}, {"data/store"}, "store"},
      {{}, {".."}, "local"},
      {{}, {"fx/storage/"}, "storage"},
      {{"logs/app.log//"}, {"fx/storage"}, "app.log"},
      {{"/"}, {"fx/../"}, "local"},
      {{}, {"appstore/."}, "appstore"},
      {{"logs/./app.log/./"}, {}, "app.log"},
      {{}, {"."}, "local"},
      {{}, {"./."}, "local"},
  };
  // Only where the backslash is the preferred separator do these paths split. Elsewhere it is an
  // ordinary character in a file name and the labels would differ.
  if (std::filesystem::path::preferred_separator == '\\') {
    cases.push_back({{"C:\\"}, {"fx\\storage\\"}, "storage"});
    cases.push_back({{}, {"C:\\fx\\storage\\."}, "storage"});
    cases.push_back({{"C:"}, {"..\\"}, "local"});
  }
  for (const auto& c : cases) {
    core::CaptureRequest request;
    request.log_paths = c.log_paths;
    request.storage_dirs = c.storage_dirs;
    EXPECT_EQ(files_only_label(request), c.label) << c.label;
  }
}

TEST(Selector, MatchesCdpTargetsInOrder) {
  std::vector<model::TargetEntry> entries = {
      {"cdp:AAA", model::TargetKind::cdp, "Home", "http://x/", std::nullopt, "e1"},
      {"cdp:BBB", model::TargetKind::cdp, "Checkout page", "http://x/pay", std::nullopt, "e2"},
      {"cdp:CCC", model::TargetKind::cdp, "Other", "http://x/checkout", std::nullopt, "e3"},
  };
  // "checkout" occurs in both the second and the third entry, and the earlier one wins. "x/"
  // occurs in all three addresses, so the first is returned. The queries are given in lower case,
  // as the function requires.
  EXPECT_EQ(match_cdp_target(entries, "checkout")->id, "cdp:BBB");
  EXPECT_EQ(match_cdp_target(entries, "ccc")->id, "cdp:CCC");
  EXPECT_EQ(match_cdp_target(entries, "x/")->id, "cdp:AAA");
  EXPECT_FALSE(match_cdp_target(entries, "nothing").has_value());
}

}  // namespace
}  // namespace vistrel::cli
