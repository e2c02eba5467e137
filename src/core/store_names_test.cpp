/*
 * Checks the naming functions against tables of input and expected output, without touching the
 * disk. Slugs and target keys come first, then the three id forms, then the parser that reads such
 * ids out of file names. The loops attach the input or a description to their expectations, since
 * a failure would otherwise not tell which row it came from.
 */
#include "core/store_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vistrel::core {
namespace {

// The byte escapes are UTF-8 text except for the lone \xff, which is malformed and counts as a
// separator: in "x\xff y" the bad byte and the space together give one hyphen.
TEST(Slugify, FoldsCharactersIntoHyphenatedLowerCase) {
  struct Case {
    std::string text;
    std::string slug;
  } cases[] = {
      {"My App: Main Window!", "my-app-main-window"},
      {"--Hello--World--", "hello-world"},
      {"ABC123", "abc123"},
      {"\xc3\x84rger im B\xc3\xbcro", "rger-im-b-ro"},
      {"x\xff y", "x-y"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "app"},
      {"", "app"},
      {"!!!", "app"},
      {std::string(60, 'a'), std::string(48, 'a')},
      // The 48th character produced is a hyphen, which is then trimmed.
      {std::string(47, 'a') + " bcd", std::string(47, 'a')},
      {std::string(46, 'a') + " bcd", std::string(46, 'a') + "-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

// Rows that fill two fields show which one wins, or that a blank one is passed over. In the rows
// with secrets the mask itself becomes part of the key, as in "password-redacted".
TEST(SnapshotTargetKey, TakesTheFirstNonBlankNameOfTheHead) {
  struct Case {
    const char* what;
    model::TargetMeta target;
    std::string key;
  } cases[] = {
      {"label", {.label = "My App", .title = "ignored"}, "my-app"},
      {"non-ASCII label is not blank", {.label = "\xe6\x97\xa5", .title = "T"}, "app"},
      {"blank label", {.label = " \t", .title = "Title X"}, "title-x"},
      {"Unicode-blank label", {.label = "\xe3\x80\x80", .title = "T"}, "t"},
      {"Windows exe",
       {.label = "", .exe = "C:\\Program Files\\Foo\\Bar.exe", .title = " "},
       "bar-exe"},
      {"POSIX exe", {.label = "", .exe = "/usr/bin/node"}, "node"},
      {"url",
       {.label = "", .exe = "  ", .url = "http://127.0.0.1:9222/x"},
       "http-127-0-0-1-9222-x"},
      {"pid", {.label = "", .pid = 42}, "pid-42"},
      {"nothing", {.label = ""}, "app"},
      // A file name never holds a secret, whether or not the capture was redacted.
      {"label with a secret",
       {.label = R"(DB_PASSWORD="q7Jd5rZ1nK0hK9kN" - shop)"},
       "db-password-redacted-shop"},
      {"title with a token",
       {.label = "", .title = "cb?access_token=Zq8xLv6K"},
       "cb-access-token-redacted"},
      {"exe with a secret", {.label = "", .exe = "/opt/password=Zq8xLv6K"}, "password-redacted"},
      {"url with user information",
       {.label = "", .url = "http://bob:Zq8xLv6K@db/x"},
       "http-redacted-db-x"},
  };
  for (const Case& c : cases) {
    model::Snapshot snapshot;
    snapshot.target = c.target;
    EXPECT_EQ(snapshot_target_key(snapshot), c.key) << c.what;
  }
}

TEST(StoreId, BuildsTheThreeForms) {
  EXPECT_EQ(store_id("20240501T102030005Z", "app"), "20240501T102030005Z-app");
  EXPECT_EQ(store_id_numbered("T", 1, "s"), "T_01-s");
  // Two digits are the least width, not the most: 1 is padded to "01", while 100 keeps its three
  // digits.
  EXPECT_EQ(store_id_numbered("T", 100, "s"), "T_100-s");
  EXPECT_EQ(store_id_sequenced("T", 5, "s"), "T_5-s");
}

// The refused names fail for different reasons: no hyphen, no time, month 13, a foreign extension,
// a suffix after the real one, or the prefix of a temporary.
TEST(ParseStoreFileName, RecognisesSnapshotFilesOnly) {
  struct Case {
    std::string name;
    // Absent when the name must be refused; id and slug are then not compared.
    std::optional<StoreFileKind> kind;
    std::string id;
    std::string slug;
  } cases[] = {
      {"20240501T102030005Z-my-app.json", StoreFileKind::json, "20240501T102030005Z-my-app",
       "my-app"},
      {"20240501T102030Z-x.txt", StoreFileKind::text, "20240501T102030Z-x", "x"},
      {"20240501T102030005Z_01-x.vistrel.txt", StoreFileKind::text, "20240501T102030005Z_01-x",
       "x"},
      {"20240501T102030005Z_junk-x.json", StoreFileKind::json, "20240501T102030005Z_junk-x", "x"},
      {"20240501T102030005Z-.json", StoreFileKind::json, "20240501T102030005Z-", ""},
      {"20240501T102030005Z.json", std::nullopt, "", ""},
      {"notatime-x.json", std::nullopt, "", ""},
      {"20241301T102030005Z-x.json", std::nullopt, "", ""},
      {"20240501T102030005Z-x.md", std::nullopt, "", ""},
      {"20240501T102030005Z-x.json.bak", std::nullopt, "", ""},
      {".tmp-1-2-20240501T102030005Z-x.json", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<StoreFileName> parsed = parse_store_file_name(c.name);
    // This check is fatal because the lines below dereference both optionals.
    ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, *c.kind) << c.name;
    EXPECT_EQ(parsed->id, c.id) << c.name;
    EXPECT_EQ(parsed->slug, c.slug) << c.name;
  }
  // The expected time comes from the same parser the code uses, so this shows that the right part
  // of the name reaches it, not how the time is decoded.
  EXPECT_EQ(parse_store_file_name("20240501T102030005Z-a.json")->captured_at,
            base::parse_store_id_time("20240501T102030005Z"));
}

}  // namespace
}  // namespace vistrel::core
