/*
 * Runs whole tool calls through `call_tool` against a fake backend and a store in a temporary
 * directory, and compares the texts that come back. A test sets the backend's targets, snapshot or
 * errors, calls tools by name with JSON texts, then looks at the answers, at what the fake
 * recorded and at how many snapshots were saved. State builds up inside a test, so later
 * expectations depend on the order of the calls before them.
 */
#include "mcp/tools.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/fs.hpp"
#include "base/test_temp_dir.hpp"
#include "core/render.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "mcp/fake_backend.hpp"

namespace vistrel::mcp {
namespace {

// Later tests spell out what this yields: the label gives the slug `demo-app`, and the single
// error entry gives `logs=1 (1 err)`. Changing either changes those texts.
model::Snapshot demo_snapshot() {
  model::TargetMeta meta;
  meta.label = "Demo App";
  meta.pid = 42;
  model::Snapshot snapshot = model::snapshot_new(meta);
  snapshot.logs.entries.push_back({std::nullopt, model::LogLevel::error, "app", "boom"});
  return snapshot;
}

// GoogleTest makes a new fixture for each test, so saved snapshots and backend settings do not
// carry over.
class Tools : public ::testing::Test {
 protected:
  Tools() { backend.snapshot = demo_snapshot(); }

  // Expects the call to be accepted: an unknown tool or a bad argument fails the test, while a
  // tool result marked as an error is passed on for the caller to check. After a refusal the empty
  // result reads as `<not one item>` in `text`.
  ToolResult call(std::string_view name, const std::string& args) {
    auto result = call_tool(name, *json::parse_value(args).value().as_object(), backend, store);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    return result ? *result : ToolResult{};
  }
  static std::string text(const ToolResult& result) {
    return result.content.size() == 1 ? result.content[0].text : "<not one item>";
  }
  std::size_t saved_count() const { return core::store_history(store, std::nullopt)->size(); }
  base::Path write(std::string_view name, std::string_view bytes) const {
    const base::Path path = temp / name;
    // Binary mode keeps line ends and byte-order marks as given. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before its path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string at(std::string_view name) const { return base::path_to_utf8_lossy(temp / name); }
  // The JSON string of a path, for argument objects.
  std::string quoted(std::string_view name) const { return json::json_string(at(name)); }

  // Must stay declared before `store`: members are made in this order, and the store's path is
  // derived from the directory.
  base::TestTempDir temp;
  core::SnapshotStore store = core::store_new(temp / "store");
  FakeBackend backend;
};

TEST_F(Tools, TargetsAsTextOrJsonWithoutProtectedRows) {
  // Finding no targets is no failure: the text form gives the hint, the JSON form an empty array.
  EXPECT_EQ(text(call("vistrel_targets", "{}")), NO_TARGETS_HINT);
  EXPECT_EQ(text(call("vistrel_targets", R"({"format":"json"})")), "[]");

  // The row with `tarn-mux.exe` is dropped while the others with pid 42 stay, so four entries give
  // three lines.
  backend.targets = {
      {"native:pid-42-hwnd-0x1", model::TargetKind::native, "Editor", "editor.exe (pid 42)", 42},
      {"native:pid-42-hwnd-0x2", model::TargetKind::native, "Proxy", "tarn-mux.exe", 42},
      {"native:pid-42-hwnd-0x3", model::TargetKind::cdp_native, "Chat", "pid=420", 42,
       "http://127.0.0.1:9222"},
      {"cdp:AB", model::TargetKind::cdp, "Page", "", std::nullopt, "http://127.0.0.1:9333"}};
  EXPECT_EQ(
      text(call("vistrel_targets", R"({"cdp_ports":[9333]})")),
      "native:pid-42-hwnd-0x1 [native] \"Editor\" \u2014 editor.exe (pid 42)\n"
      "native:pid-42-hwnd-0x3 [cdp+native] \"Chat\" \u2014 pid=420 (cdp=http://127.0.0.1:9222)\n"
      "cdp:AB [cdp] \"Page\" (cdp=http://127.0.0.1:9333)");
  // The fake records the ports of each listing, which shows that the argument reached the backend.
  EXPECT_EQ(backend.listed_ports.back(), std::vector<std::uint16_t>{9333});
  const auto listed = json::parse_value(text(call("vistrel_targets", R"({"format":"json"})")));
  EXPECT_EQ(listed->as_array()->size(), 3u);

  // The rows are still set, but a failed listing yields the error text alone.
  backend.list_error = core::CollectError::other("listing broke");
  EXPECT_EQ(call("vistrel_targets", "{}"), tool_result_error("listing broke"));
}

// The secret is masked in both the title and the URL, while the words around it stay readable. The
// JSON form is checked too, because both formats must come from the masked entries.
TEST_F(Tools, TargetsMaskTheirUrlsAndTitlesUnlessTold) {
  backend.targets = {{"cdp:AB", model::TargetKind::cdp, "Reset password=Zq8xLv6Kq",
                      "http://app/cb?access_token=Zq8xLv6Kq", std::nullopt,
                      "ws://127.0.0.1:9222/devtools/page/AB"}};
  const std::string masked =
      "cdp:AB [cdp] \"Reset password=<REDACTED>\" \u2014 http://app/cb?access_token=<REDACTED> "
      "(cdp=ws://127.0.0.1:9222/devtools/page/AB)";
  EXPECT_EQ(text(call("vistrel_targets", "{}")), masked);
  const auto listed = json::parse_value(text(call("vistrel_targets", R"({"format":"json"})")));
  EXPECT_EQ(*listed->as_array()->front().as_object()->find("title")->second.as_string(),
            "Reset password=<REDACTED>");
  EXPECT_EQ(text(call("vistrel_targets", R"({"redact":false})")),
            "cdp:AB [cdp] \"Reset password=Zq8xLv6Kq\" \u2014 http://app/cb?access_token=Zq8xLv6Kq "
            "(cdp=ws://127.0.0.1:9222/devtools/page/AB)");
}

TEST_F(Tools, CaptureRefusalsAndFailuresAreErrorResults) {
  struct Case {
    std::string args;
    std::string expected;
  };
  // The blanks around ` tarn-mux ` do not keep it from matching, yet the message quotes the target
  // as sent.
  const Case refused_early[] = {
      {R"({"target":" tarn-mux "})",
       "refused to inspect ADR-006 denied target ` tarn-mux `: protected by ADR-006 proxy "
       "denylist"},
      {R"({"cdp":"tarn-mux"})",
       "refused to inspect ADR-006 denied target `tarn-mux`: protected by ADR-006 proxy denylist"},
  };
  for (const Case& c : refused_early) {
    EXPECT_EQ(call("vistrel_see", c.args), tool_result_error(c.expected)) << c.args;
  }
  // Here the protected name is only a folder within the path of a log file.
  const ToolResult denied_log =
      call("vistrel_capture", R"({"log_paths":["/opt/tools/tarn-mux/x.log"]})");
  EXPECT_TRUE(denied_log.is_error);
  EXPECT_NE(text(denied_log).find("refused to inspect ADR-006 denied target"), std::string::npos);
  EXPECT_TRUE(backend.requests.empty()) << "refused before the backend is asked";

  backend.capture_error = core::CollectError::not_found("no such window");
  EXPECT_EQ(call("vistrel_see", "{}"), tool_result_error("target not found: no such window"));
  // Cleared so that the next call can only fail because of the snapshot's title.
  backend.capture_error.reset();
  // Nothing in the arguments can be refused now, so the denial must come from a check of the
  // captured snapshot, made before anything is saved.
  backend.snapshot.target.title = "tarn-mux";
  EXPECT_TRUE(call("vistrel_capture", "{}").is_error);
  EXPECT_EQ(saved_count(), 0u);
}

TEST_F(Tools, SeeRendersTextOrJsonAndSavesOnlyWhenAsked) {
  // The expected text is rendered from the backend's own snapshot with the same budget of 500, so
  // this test does not pin the layout.
  const std::string plain = text(call("vistrel_see", R"({"budget":500})"));
  EXPECT_EQ(plain, core::render_snapshot_text(backend.snapshot,
                                              core::render_options_for(500, model::SectionSet{})));
  // The budget goes into the backend's request as well as to the renderer.
  EXPECT_EQ(backend.requests.back().budget, std::optional<std::size_t>(500));
  EXPECT_TRUE(json::parse_value(text(call("vistrel_see", R"({"json":true})"))));
  // Neither call so far asked to save; the next one does and adds exactly one.
  EXPECT_EQ(saved_count(), 0u);
  EXPECT_FALSE(call("vistrel_see", R"({"save":true})").is_error);
  EXPECT_EQ(saved_count(), 1u);
}

// The saved count tells the story: the first diff saves a baseline (1), unchanged diffs add
// nothing (1), `save` stores an unchanged snapshot anyway (2), and a real change is saved unasked
// (3).
TEST_F(Tools, SeeDiffSavesABaselineThenOnlyChanges) {
  const std::string first = text(call("vistrel_see", R"({"diff":true})"));
  // Searching backwards from position 0 matches only at the very start, so the rendering after the
  // heading is left open.
  EXPECT_EQ(
      first.rfind("# diff: no previous snapshot for \"demo-app\"; saved baseline\n# vistrel ", 0),
      0u)
      << first;
  EXPECT_EQ(saved_count(), 1u);
  EXPECT_EQ(text(call("vistrel_see", R"({"diff":true})")), "unchanged");
  EXPECT_EQ(text(call("vistrel_see", R"({"diff":true,"json":true})")), "{}");
  EXPECT_EQ(saved_count(), 1u);
  EXPECT_EQ(text(call("vistrel_see", R"({"diff":true,"save":true})")), "unchanged");
  EXPECT_EQ(saved_count(), 2u);

  // One more log entry makes the snapshot differ from the last one saved, so the answer lists it
  // under `[logs]` with a plus sign.
  backend.snapshot.logs.entries.push_back({std::nullopt, model::LogLevel::warn, "app", "slow"});
  EXPECT_NE(text(call("vistrel_see", R"({"diff":true})")).find("[logs]\n+ "), std::string::npos);
  EXPECT_EQ(saved_count(), 3u);
}

// The text form opens with a notice about the missing baseline; the JSON form leaves it out, so
// the answer stays plain JSON. The baseline is saved all the same.
TEST_F(Tools, SeeDiffJsonWithoutBaselineIsTheSnapshotAlone) {
  const std::string answer = text(call("vistrel_see", R"({"diff":true,"json":true})"));
  EXPECT_EQ(answer, core::render_snapshot_json(backend.snapshot, true));
  EXPECT_EQ(saved_count(), 1u);
}

TEST_F(Tools, CaptureAlwaysSavesAndSummarises) {
  // The expected lines are put together from the store's history entry, so paths, id and size in
  // the answer must agree with what was recorded.
  const std::string lines = text(call("vistrel_capture", "{}"));
  const auto saved = core::store_history(store, std::nullopt).value();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(lines, "saved: " + base::path_to_utf8_lossy(*saved[0].txt_path) +
                       "\njson: " + base::path_to_utf8_lossy(saved[0].json_path) +
                       "\nsummary: \"Demo App\" (native) | ui=0 logs=1 (1 err) net=0 (0 fail, 0 "
                       "sock) storage=0 | id=" +
                       saved[0].id + " (" + std::to_string(saved[0].size_bytes) + "B)");

  // Grows the list from 1 to 600 entries with default-made ones; the summary below must report
  // 500.
  backend.snapshot.logs.entries.resize(600);
  const auto object =
      json::parse_value(text(call("vistrel_capture", R"({"json":true,"redact":false})"))).value();
  // The whole key list is compared, so adding or dropping a member fails here.
  std::vector<std::string> keys;
  for (const auto& [key, value] : *object.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "json_path", "redacted", "size_bytes", "slug",
                                            "summary", "target_kind", "target_label", "txt_path"}));
  // Turning redaction off must show twice: in this member and as the warning that ends the
  // summary.
  EXPECT_EQ(object.find("redacted")->as_bool(), false);
  EXPECT_EQ(*object.find("target_kind")->as_string(), "native");
  const std::string& summary = *object.find("summary")->as_string();
  EXPECT_NE(summary.find("logs=500 "), std::string::npos) << "capped again after the backend";
  EXPECT_TRUE(summary.ends_with(" | [WARNING: redaction disabled]")) << summary;
}

TEST_F(Tools, CaptureReportsAStoreFailure) {
  // An ordinary file takes the place of the store's folder, so nothing can be saved beneath it.
  // Only the start of the message is compared.
  store = core::store_new(write("not-a-folder", "x"));
  const ToolResult result = call("vistrel_capture", "{}");
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(text(result).rfind("failed to save snapshot: I/O error: ", 0), 0u) << text(result);
}

TEST_F(Tools, DiffComparesJsonStructurallyAndTextsLineByLine) {
  call("vistrel_capture", "{}");
  // The one capture can be named by its store id or by the path of its text file, and the calls
  // below use both.
  const model::HistoryEntry saved = core::store_history(store, std::nullopt).value()[0];
  const std::string id = json::json_string(saved.id);
  const std::string txt = json::json_string(base::path_to_utf8_lossy(*saved.txt_path));

  EXPECT_EQ(text(call("vistrel_diff", R"({"old":)" + id + R"(,"new":)" + id + "}")), "unchanged");
  EXPECT_EQ(text(call("vistrel_diff", R"({"old":)" + id + R"(,"new":)" + id + R"(,"json":true})")),
            "{}");
  EXPECT_EQ(text(call("vistrel_diff", R"({"old":)" + id + R"(,"new":)" + txt + "}")), "unchanged");
  // Identical snapshots stay unchanged however short the budget cuts the text.
  EXPECT_EQ(text(call("vistrel_diff",
                      R"({"old":)" + id + R"(,"new":)" + txt + R"(,"budget":5,"json":true})")),
            "{\n  \"diff\": \"unch\u2026\",\n  \"unchanged\": true\n}");

  // The file begins with two byte-order marks. They keep its heading from standing at the start of
  // the line, so it appears in the diff, while the heading of plain.txt does not, although the two
  // differ.
  write("bom.txt", "\xef\xbb\xbf\xef\xbb\xbf# vistrel x\nmeta: a\n");
  write("plain.txt", "# vistrel y\nmeta: b\n");
  EXPECT_EQ(text(call("vistrel_diff",
                      R"({"old":)" + quoted("bom.txt") + R"(,"new":)" + quoted("plain.txt") + "}")),
            "- \xef\xbb\xbf\xef\xbb\xbf# vistrel x\n- meta: a\n+ meta: b")
      << "the marks stay in the text that is compared";
}

TEST_F(Tools, DiffReferenceFaultsAreErrorResults) {
  // The same cut-off JSON under two extensions: `.json` is faulted as JSON, `.txt` as not being a
  // snapshot text.
  write("bad.json", "{\"schema_version\":");
  write("bad.txt", "{\"schema_version\":");
  write("denied.txt", "# vistrel tarn-mux\n");
  base::make_directories(store_snapshots_dir(store)).value();
  // This file does exist, yet the reference `x..y` must still fail as unreadable instead of
  // finding it.
  std::ofstream(store_snapshots_dir(store) / "x..y.json") << "{}";
  struct Case {
    std::string old_ref;
    std::string expected_start;
  };
  // The NUL is written as a JSON escape and becomes a real character only when the arguments are
  // parsed. The reference `.` leads to the temporary directory, which exists but is no regular
  // file.
  const Case cases[] = {
      {json::json_string("nope"), "failed to read snapshot `nope`: "},
      {json::json_string("x..y"), "failed to read snapshot `x..y`: "},
      {R"("a\u0000b")", "snapshot reference must not contain NUL bytes"},
      {quoted("bad.json"), "invalid snapshot JSON in `" + at("bad.json") + "`: "},
      {quoted("bad.txt"), "`" + at("bad.txt") + "` is not a valid vistrel snapshot (expected"},
      {quoted("denied.txt"), "refused to read ADR-006 denied snapshot `" + at("denied.txt") +
                                 "`: protected by ADR-006 proxy denylist"},
      {quoted("."), "snapshot `" + at(".") + "` is not a regular file"},
  };
  for (const Case& c : cases) {
    // `new` is a missing snapshot in every row, so the faults expected for the other `old`
    // references also show that `old` is dealt with first.
    const ToolResult result = call("vistrel_diff", R"({"old":)" + c.old_ref + R"(,"new":"nope"})");
    EXPECT_TRUE(result.is_error) << c.old_ref;
    EXPECT_EQ(text(result).rfind(c.expected_start, 0), 0u) << text(result);
  }
}

TEST_F(Tools, DiffRefusesALinkFoundAsAStoreId) {
  base::make_directories(store_snapshots_dir(store)).value();
  // The link's target is an ordinary file outside the snapshots folder, so following the link
  // would succeed; the refusal shows that the link itself is examined.
  const base::Path target = write("real.txt", "# vistrel x\n");
  const base::Path link = store_snapshots_dir(store) / "linked.txt";
  // Making links can need special rights, as on Windows. The result is confirmed from the link's
  // own metadata, and the test is skipped where that fails.
  const bool linked = base::make_symlink(target, link).has_value();
  const auto made = base::symlink_metadata(link);
  if (!linked || !made || !made->is_link()) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  // The message gives the link's path inside the store, not the id `linked` that was sent.
  EXPECT_EQ(
      call("vistrel_diff", R"({"old":"linked","new":"linked"})"),
      tool_result_error("snapshot `" + base::path_to_utf8_lossy(link) + "` is not a regular file"));
}

}  // namespace
}  // namespace vistrel::mcp
