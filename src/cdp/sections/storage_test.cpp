/*
 * Feeds literal JSON, some of it recorded from Chromium, to the storage section's parsers and
 * formatters and compares what comes out. The cases cover cookies, IndexedDB stores and cache
 * entries, with weight on members that are absent or of the wrong type. No browser or client takes
 * part: the tests parse their own text and call the functions directly.
 */
#include "cdp/sections/storage.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

// The result is unwrapped without a check, so the texts passed in must be valid JSON.
json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

TEST(StorageCookies, FlagsFollowTheirFixedOrder) {
  // The first cookie's path "/" gives no flag, while "/app" in the second does. In the third,
  // httpOnly is the string "true" rather than a boolean and does not count, and the empty texts
  // give no flags either.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // Recorded from Chromium: a script cookie on the fixture page.
      {R"({"name":"visited","value":"yes","domain":"127.0.0.1","path":"/","expires":-1,"size":10,"httpOnly":false,"secure":false,"session":true,"priority":"Medium","sourceScheme":"NonSecure","sourcePort":18931})",
       {"domain=127.0.0.1"}},
      {R"({"name":"sid","httpOnly":true,"secure":false,"sameSite":"Lax","domain":"example.test","path":"/app"})",
       {"HttpOnly", "SameSite=Lax", "domain=example.test", "path=/app"}},
      {R"({"name":"s","httpOnly":"true","secure":true,"sameSite":"","domain":"","path":""})",
       {"Secure"}},
  };
  for (const auto& [cookie, flags] : cases) EXPECT_EQ(cookie_flags(parse(cookie)), flags) << cookie;
}

TEST(StorageIndexedDb, ParsesStoresAndFormatsThem) {
  bool missing = false;
  // Recorded: Chromium lists object stores without counts.
  json::Value recorded = parse(
      R"({"name":"users","keyPath":{"type":"string","string":"id"},"autoIncrement":false,"indexes":[]})");
  EXPECT_EQ(parse_object_store(recorded, missing), (ObjectStoreEntry{"users", std::nullopt}));
  EXPECT_TRUE(missing);
  // Cleared so that the next check of the flag cannot pass on the value the recorded store left
  // behind.
  missing = false;
  EXPECT_EQ(parse_object_store(parse(R"({"name":"a","entriesCount":4})"), missing),
            (ObjectStoreEntry{"a", 4}));
  // A count that is present but unusable is not replaced by entriesCount: -1 gives no count
  // although 4 stands beside it.
  EXPECT_EQ(parse_object_store(parse(R"({"name":"b","count":-1,"entriesCount":4})"), missing),
            (ObjectStoreEntry{"b", std::nullopt}));
  EXPECT_TRUE(missing);
  // Without a text as its name a store gives no entry at all, unlike a bad count, which only
  // leaves the count empty.
  EXPECT_EQ(parse_object_store(parse(R"({"name":3})"), missing), std::nullopt);
  EXPECT_EQ(parse_store_count(parse(R"({"name":"c","count":1.5})")),
            (ObjectStoreEntry{"c", std::nullopt}));

  EXPECT_EQ(format_store_list({}), "(no stores)");
  EXPECT_EQ(format_store_list({{"users", 12}, {"cache", std::nullopt}}), "users(12), cache");
}

TEST(StorageIndexedDb, ReadsTheScriptsCounts) {
  // Two databases share the name "other" and one has no name, so four elements give two databases.
  // The size of 1 for "other" shows that x and y are not both kept.
  StoreCounts counts = store_counts_from_script(parse(R"([
    {"name":"fixture-db","stores":[{"name":"users","count":3},{"name":"empty","count":0},{"name":"bad","count":null}]},
    {"name":"other","stores":[{"name":"x","count":1}]},
    {"name":"other","stores":[{"name":"y","count":2}]},
    {"stores":[]}
  ])"));
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts["fixture-db"]["users"], 3u);
  EXPECT_EQ(counts["fixture-db"]["empty"], 0u);
  EXPECT_EQ(counts["fixture-db"]["bad"], std::nullopt);
  EXPECT_EQ(counts["other"].size(), 1u);
  EXPECT_TRUE(store_counts_from_script(parse("{}")).empty());
}

TEST(StorageCaches, CountsEntries) {
  // returnCount wins over the listed entries, 2 against one; without it the three listed elements
  // are counted. With neither usable, the text is the bare word.
  const std::pair<const char*, const char*> cases[] = {
      // Recorded: Chromium reports the total beside one page of entries.
      {R"({"cacheDataEntries":[{"requestURL":"http://127.0.0.1:18931/cdp/cached-a.txt"}],"returnCount":2})",
       "2 entries"},
      {R"({"cacheDataEntries":[{},{},{}]})", "3 entries"},
      {R"({"returnCount":-1})", "cache"},
      {R"({})", "cache"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(cache_entries_text(parse(result)), text);
}

}  // namespace
}  // namespace vistrel::cdp
