/*
 * Pins the exact text of both diff renderers. The budget tests use a diff of equally long lines,
 * so that each limit can be worked out by hand and tried on both sides of the boundary. The
 * snapshot text tests feed small texts through the line diff, the line splitter and the section
 * finder, with the stress on line ends, white space and lines that nearly look like a header.
 */
#include "core/diff_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace vistrel::core {
namespace {

using model::DiffKind;

// 64 characters: "[meta]\n~ title: a -> b\n\n[logs]\n- ERR [s] boom\n+ WRN [s] slow".
model::SnapshotDiff small_diff() {
  model::SnapshotDiff diff;
  diff.meta = {{DiffKind::changed, "title: a -> b"}};
  diff.logs = {{DiffKind::removed, "ERR [s] boom"}, {DiffKind::added, "WRN [s] slow long"}};
  return diff;
}

// Two parts of ten lines "line NN", each 10 characters with its line feed.
model::SnapshotDiff long_diff() {
  // Equal line lengths make the sums simple: the ui block takes 4 + 10 * 10 = 104 characters, and
  // "\n\n[storage]" another 11. The numbering runs on across the parts, so a line's number tells
  // how many came before it.
  model::SnapshotDiff diff;
  for (int i = 0; i < 10; ++i) diff.ui.push_back({DiffKind::added, fmt::format("line {:02}", i)});
  for (int i = 10; i < 20; ++i) {
    diff.storage.push_back({DiffKind::removed, fmt::format("line {:02}", i)});
  }
  return diff;
}

// The expected start of long_diff() cut after `count` ui lines, without a marker.
std::string ui_lines(int count) {
  std::string out = "[ui]";
  for (int i = 0; i < count; ++i) out += fmt::format("\n+ line {:02}", i);
  return out;
}

TEST(RenderDiffText, WholeTextWithoutBudgetOrWhenItFits) {
  const std::string whole =
      "[meta]\n~ title: a -> b\n\n[logs]\n- ERR [s] boom\n+ WRN [s] slow long";
  EXPECT_EQ(render_diff_text(small_diff(), std::nullopt), whole);
  // A budget equal to the length must not cut anything, since the comparison is inclusive.
  EXPECT_EQ(render_diff_text(small_diff(), base::count_chars(whole)), whole);
  EXPECT_EQ(render_diff_text(small_diff(), 70), whole);
  EXPECT_EQ(render_diff_text(model::SnapshotDiff{}, std::nullopt), "unchanged");
  // An empty diff has nothing to cut, so even a budget of 0 leaves the whole word.
  EXPECT_EQ(render_diff_text(model::SnapshotDiff{}, 0), "unchanged");
  model::SnapshotDiff logs_only;
  logs_only.logs = {{DiffKind::added, "x"}};
  EXPECT_EQ(render_diff_text(logs_only, std::nullopt), "[logs]\n+ x");
}

TEST(RenderDiffText, CutsLinesUnderTheBudgetAndCountsTheRest) {
  struct Case {
    std::size_t budget;
    std::string expected;
  };
  const std::string full_ui = ui_lines(10);
  const std::string storage_head = full_ui + "\n\n[storage]";
  const Case cases[] = {
      {4 + 56 + 30, ui_lines(3) + "\n... (+17 omitted; use --full)"},
      {4 + 56 + 29, ui_lines(2) + "\n... (+18 omitted; use --full)"},
      {4 + 55, "\n... (+20 omitted; use --full)"},
      {30, "\n... (+20 omitted; use --full)"},
      {29, "\u2026"},
      {1, ""},
      {0, ""},
      {base::count_chars(storage_head) + 56 + 10,
       storage_head + "\n- line 10" + "\n... (+9 omitted; use --full)"},
      {base::count_chars(storage_head) + 55, full_ui + "\n... (+10 omitted; use --full)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_diff_text(long_diff(), c.budget), c.expected) << "budget " << c.budget;
  }
}

// The last line takes 103 characters with its break and mark, and is dropped when the whole text
// is even one character over. The line before it ends at all_chars - 103 and needs 56 more, so
// all_chars - 47 is the smallest budget that keeps it; at all_chars - 48 it goes too, another 10
// characters, and the marker counts 2.
TEST(RenderDiffText, LastLineGivesWayToTheMarkerEvenPastTheBudget) {
  model::SnapshotDiff diff = long_diff();
  diff.storage.back().text = std::string(100, 'z');
  std::string all = render_diff_text(diff, std::nullopt);
  std::string expected = all.substr(0, all.size() - 103) + "\n... (+1 omitted; use --full)";
  std::size_t all_chars = base::count_chars(all);
  for (std::size_t budget : {all_chars - 47, all_chars - 1}) {
    EXPECT_EQ(render_diff_text(diff, budget), expected) << "budget " << budget;
  }
  EXPECT_EQ(render_diff_text(diff, all_chars - 48),
            all.substr(0, all.size() - 113) + "\n... (+2 omitted; use --full)");
}

// The heads differ in time and must not count. An ideographic space is white space in a meta line,
// but an indented "meta:" line is compared as written. A blank line that vanishes is reported as
// "- " with nothing behind it, and "# vistrel" without its trailing space is no head line.
TEST(DiffSnapshotTexts, ComparesLinesAsMultisetsWithoutTheHead) {
  struct Case {
    std::string old_text;
    std::string new_text;
    std::string expected;
  };
  const std::string body = "meta: url=a title=\"b\"\n\n[ui] (1 shown / 1 total)\nn1 button\n";
  const Case cases[] = {
      {"# vistrel v1 | 2026-01-01T00:00:00Z\n" + body,
       "# vistrel v1 | 2026-01-01T00:09:00Z\n" + body, "unchanged"},
      {"# vistrel v1 | t\nmeta: url=a    title=\"b\"\u3000x",
       "# vistrel v1 | u\nmeta: url=a title=\"b\" x", "unchanged"},
      {"# vistrel v1 | t\r\nmeta: a\r\nline\r\n", "# vistrel v1 | t\nmeta: a\nline", "unchanged"},
      {"a\nb\nc", "c\nb\na", "unchanged"},
      {"a\nx\na\nb", "b\na\ny", "- x\n- a\n+ y"},
      {"meta: title=\"a\"\nline", "meta: title=\"b\"\nline",
       "- meta: title=\"a\"\n+ meta: title=\"b\""},
      {"  meta:  a", "  meta: a", "-   meta:  a\n+   meta: a"},
      {"a\n\nb", "a\nb", "- "},
      {"# vistrel", "", "- # vistrel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff_snapshot_texts(c.old_text, c.new_text), c.expected) << c.old_text;
  }
}

// A carriage return belongs to the line end just before a line feed, so the final "b\r" keeps it.
// A tab directly after "meta:" does not match the prefix, and a meta line without items keeps its
// trailing space.
TEST(DiffSnapshotTexts, TextLinesSplitAndNormalise) {
  EXPECT_EQ(snapshot_text_lines(""), std::vector<std::string>{});
  EXPECT_EQ(snapshot_text_lines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(snapshot_text_lines("a\r\n\r\nb\r"), (std::vector<std::string>{"a", "", "b\r"}));
  EXPECT_EQ(normalize_whitespace("meta:\ta  b"), "meta:\ta  b");
  EXPECT_EQ(normalize_whitespace("meta: \t a \u00a0 b "), "meta: a b");
  EXPECT_EQ(normalize_whitespace("meta: "), "meta: ");
}

TEST(TextSnapshotSections, AreTheHeadersThatFollowABlankLine) {
  using model::SectionSet;
  struct Case {
    const char* text;
    SectionSet shown;
  };
  // The flags stand in the order ui, logs, network, storage. The later cases fail on one condition
  // each: "[ui]" follows a storage line instead of a blank one, the headers come with no blank
  // line at all, and "[uix]" or a "[logs]" without a space behind it is not a known header.
  const Case cases[] = {
      {"# vistrel v1 | t\n\n[ui] (0 shown / 0 total)\n\n[logs] (0 shown, 0 errors, 0 warn)\n\n"
       "[network] (0 shown, 0 failed, 0 sockets)\n\n[storage] (empty)",
       {true, true, true, true}},
      {"# vistrel v1 | t\r\nwarn: w\r\n\r\n[logs] (1 shown, 0 errors, 0 warn)\r\nINF [a] x\r\n",
       {false, true, false, false}},
      {"# vistrel v1 | t\n\n[storage] (files=1)\n[ui] (0 shown / 0 total)",
       {false, false, false, true}},
      {"# vistrel v1 | t\n[ui] 0 nodes\n[logs] 1 entries", {false, false, false, false}},
      {"# vistrel v1 | t\n\n[uix] (1)\n\n[logs]", {false, false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_snapshot_sections(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace vistrel::core
