/*
 * Feeds literal JSON to the readers of the target list and the version record, with no server
 * involved, and compares the records or the exact error messages they return.
 */
#include "cdp/discovery_records.hpp"

#include <gtest/gtest.h>

namespace vistrel::cdp {
namespace {

TEST(ReadTargetList, ReadsRecordsInOrderWithDefaults) {
  auto list = read_target_list(
      R"([{"id":"A","type":"page","title":"T","url":"http://x/","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/A","description":"d","extra":{"deep":[1,{"x":null}]}},)"
      R"({"Id":"B","URL":"u","webSocketDebuggerUrl":null},)"
      R"(["C","worker"]] )"
      "\r\n\t");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (CdpTargetInfo{"A", "page", "T", "http://x/",
                                       "ws://127.0.0.1:1/devtools/page/A", "d"}));
  // `Id` and `URL` differ in case from the known keys, so they are skipped like `extra`, and a
  // null socket URL is accepted. The record keeps its defaults.
  EXPECT_EQ((*list)[1], CdpTargetInfo{});
  // A record may also be an array filled by position: "C" is the id, "worker" the type, and the
  // rest stay default.
  EXPECT_EQ((*list)[2].id, "C");
  EXPECT_EQ((*list)[2].type, "worker");
  EXPECT_EQ(read_target_list("[]")->size(), 0u);
}

TEST(ReadTargetList, RefusesWrongShapes) {
  // Null is refused for `title` but allowed for the socket URL, the fifth place of the array form.
  // Six places exist, so "surplus" is the seventh and fails.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {R"([{"title":null}])", "invalid type: null, expected a string"},
      {R"([{"url":"a","url":"b"}])", "duplicate field `url`"},
      {R"([{"id":"a"}] x)", "trailing characters"},
      {R"([] [])", "trailing characters"},
      {R"([5])", "invalid type: integer `5`, expected struct CdpTargetInfo"},
      {R"([["a","b","c","d",null,"e","surplus"]])", "trailing characters"},
  };
  for (auto [body, message] : cases) {
    auto list = read_target_list(body);
    ASSERT_FALSE(list) << body;
    EXPECT_EQ(list.error().message, message) << body;
  }
}

TEST(ReadVersionInfo, ReadsEmptyAndFullRecords) {
  EXPECT_EQ(*read_version_info("{}"), CdpVersionInfo{});
  auto version = read_version_info(
      R"({"Browser":"Chrome/1","Protocol-Version":"1.3","User-Agent":"UA","V8-Version":"9","webSocketDebuggerUrl":"ws://127.0.0.1:9/devtools/browser/x"})");
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_EQ(*version,
            (CdpVersionInfo{"Chrome/1", "1.3", "UA", "9", "ws://127.0.0.1:9/devtools/browser/x"}));
  auto wrong = read_version_info(R"({"Browser":5})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid type: integer `5`, expected a string");
}

TEST(ReadTargetList, RefusesNestingPastLimit) {
  // The brackets balance at 201 levels. Only the refusal is checked, not its message.
  std::string deep = "[" + std::string(200, '[') + std::string(200, ']') + "]";
  EXPECT_FALSE(read_target_list(deep));
}

}  // namespace
}  // namespace vistrel::cdp
