/*
 * Drives the UI tree walk over in-memory trees and the worker launcher over small hand-written
 * tasks, so no real window is needed. The walk tests build a tree, run it through `walk` and
 * compare the flat node list, ids, depths, counts and the truncated flag. The worker tests check
 * how results, errors, exceptions and timeouts come back to the caller. The count of live workers
 * is shared by the whole process, so the test that fills every slot first waits for it to fall to
 * zero and drains it again at the end.
 */
#include "native/uia.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/redact.hpp"
#include "native/uia_test_tree.hpp"

namespace vistrel::native {
namespace {

using testing::FakeUiaProps;
using testing::FakeUiaTree;
using testing::named;

// UI Automation control type ids used to build elements. The frame types that the walk skips have
// their own constants in the header.
constexpr int kButton = 50000;
constexpr int kCheckBox = 50002;
constexpr int kEdit = 50004;
constexpr int kTreeItem = 50024;
constexpr int kPane = 50033;

// A minute is far more than an in-memory walk needs, so in tests that use it a truncated capture
// points to a size limit and not to the clock.
base::Deadline far_deadline() { return base::deadline_after(60000); }

// The root stands for the window itself and is not emitted, so its direct children come out at
// depth 0. The temporary element lives until the call returns.
UiaCapture walk(const FakeUiaTree& tree) {
  return walk_uia_window(*tree.element(FakeUiaTree::kRoot), far_deadline());
}

// Joins id and depth, as in "e4@1", so that one comparison checks numbering, order and nesting
// together.
std::vector<std::string> ids_and_depths(const UiaCapture& capture) {
  std::vector<std::string> out;
  for (const auto& node : capture.nodes) out.push_back(node.id + "@" + std::to_string(node.depth));
  return out;
}

// One row of the table test: the properties of a single element and the node expected from it. An
// empty `value` or `bounds` means that the node must carry none.
struct ElementCase {
  const char* what;
  FakeUiaProps props;
  std::string role;
  std::vector<std::string> states;
  std::optional<std::string> value;
  std::optional<std::array<std::int32_t, 4>> bounds;
};

// Works on its own copy and returns it, so a table row can start from `named` and alter a property
// or two in place.
FakeUiaProps with(FakeUiaProps props, auto change) {
  change(props);
  return props;
}

TEST(UiaWalk, ReadsRoleStatesValueAndBoundsOfOneElement) {
  // Bounds are left, top, width and height. This is what the default rectangle of a fake element,
  // 0, 0, 10, 10, turns into.
  const std::array<std::int32_t, 4> kTen = {0, 0, 10, 10};
  // One character over the limit and exactly at it: 513 become 511 plus the ellipsis, 512 in all,
  // while 512 pass unchanged.
  const std::string k513(513, 'v');
  const std::string k512(512, 'w');
  const std::vector<ElementCase> cases = {
      {"checkbox on",
       with(named(kCheckBox, "Agree"), [](auto& p) { p.toggle = 1; }),
       "checkbox",
       {"checked"},
       {},
       kTen},
      {"checkbox indeterminate",
       with(named(kCheckBox, "Mixed"), [](auto& p) { p.toggle = 2; }),
       "checkbox",
       {"indeterminate"},
       {},
       kTen},
      {"checkbox off",
       with(named(kCheckBox, "Off"), [](auto& p) { p.toggle = 0; }),
       "checkbox",
       {},
       {},
       kTen},
      {"expanded tree item",
       with(named(kTreeItem, "Open"), [](auto& p) { p.expand = 1; }),
       "treeitem",
       {"expanded"},
       {},
       kTen},
      {"collapsed tree item",
       with(named(kTreeItem, "Shut"), [](auto& p) { p.expand = 0; }),
       "treeitem",
       {"collapsed"},
       {},
       kTen},
      {"leaf tree item",
       with(named(kTreeItem, "Leaf"), [](auto& p) { p.expand = 3; }),
       "treeitem",
       {},
       {},
       kTen},
      {"every state in order",
       with(named(kButton, "All"),
            [](auto& p) {
              // Set together to pin the order of the states in the node. "disabled" comes from
              // `enabled` being false, the others from a true value.
              p.focus = true;
              p.enabled = false;
              p.offscreen = true;
              p.selected = true;
            }),
       "button",
       {"focused", "disabled", "offscreen", "selected"},
       {},
       kTen},
      {"failed reads add nothing",
       with(named(kButton, "Quiet"),
            [](auto& p) {
              // A read that fails is not the same as false: an unreadable `enabled` must not
              // produce "disabled", and an unreadable rectangle leaves the bounds out.
              p.enabled.reset();
              p.focus.reset();
              p.rect.reset();
            }),
       "button",
       {},
       {},
       {}},
      {"password",
       with(named(kEdit, "Password"),
            [](auto& p) {
              // The fake does hold a value here, so the expected placeholder shows that the
              // password flag outweighs it.
              p.password = true;
              p.value = "hunter2";
            }),
       "input",
       {"protected"},
       "<REDACTED>",
       kTen},
      {"value trimmed",
       with(named(kEdit, "Query"), [](auto& p) { p.value = "  text \n"; }),
       "input",
       {},
       "text",
       kTen},
      {"blank value",
       with(named(kEdit, "Blank"), [](auto& p) { p.value = " \t "; }),
       "input",
       {},
       {},
       kTen},
      {"value of 513 characters",
       with(named(kEdit, "Long"), [&](auto& p) { p.value = k513; }),
       "input",
       {},
       std::string(511, 'v') + "\u2026",
       kTen},
      {"value of 512 characters",
       with(named(kEdit, "Full"), [&](auto& p) { p.value = k512; }),
       "input",
       {},
       k512,
       kTen},
      {"zero-size rectangle",
       with(named(kButton, "Dot"),
            [](auto& p) {
              // Empty in both directions, so there are no bounds at all. The next case is empty in
              // width only and keeps its bounds.
              p.rect = UiaRect{5, 5, 5, 5};
            }),
       "button",
       {},
       {},
       {}},
      {"zero width",
       with(named(kButton, "Line"),
            [](auto& p) {
              // Left 5 and right 5 give width 0, top 5 and bottom 25 give height 20, hence 5, 5,
              // 0, 20.
              p.rect = UiaRect{5, 5, 5, 25};
            }),
       "button",
       {},
       {},
       std::array<std::int32_t, 4>{5, 5, 0, 20}},
      {"huge rectangle saturates",
       with(named(kButton, "Wide"),
            [](auto& p) {
              // The true width is 2147483647 + 2147483648 = 4294967295, which does not fit 32
              // signed bits and is held at 2147483647. The lower limit is written as a subtraction
              // because 2147483648 alone is not an `int` literal.
              p.rect = UiaRect{-2147483647 - 1, 0, 2147483647, 1};
            }),
       "button",
       {},
       {},
       std::array<std::int32_t, 4>{-2147483647 - 1, 0, 2147483647, 1}},
      {"unknown control type", named(49999, "Odd"), "control", {}, {}, kTen},
      {"failed control type",
       with(named(kButton, "None"), [](auto& p) { p.control_type.reset(); }),
       "control",
       {},
       {},
       kTen},
      {"last table entry", named(50040, "Bar"), "appbar", {}, {}, kTen},
  };
  // Each case gets a fresh tree with one element, which is why the id is "e1" and the depth 0
  // every time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeUiaTree tree;
    tree.add(FakeUiaTree::kRoot, c.props);
    UiaCapture capture = walk(tree);
    // Must stop the test on failure, since the next line indexes the first node.
    ASSERT_EQ(capture.nodes.size(), 1u);
    const auto& node = capture.nodes[0];
    EXPECT_EQ(node.id, "e1");
    EXPECT_EQ(node.role, c.role);
    EXPECT_EQ(node.states, c.states);
    EXPECT_EQ(node.value, c.value);
    EXPECT_EQ(node.bounds, c.bounds);
    EXPECT_EQ(node.depth, 0);
  }
}

// The cut comes before redaction, so a quoted secret cut before its closing quote must still go.
TEST(UiaWalk, SecretCutWithItsValueLeavesNothingBehindRedaction) {
  // Grows in steps of 8 to 1024 characters, so the cut at 511 falls inside the secret: 13
  // characters of prefix, 498 of the secret, then the ellipsis. The closing quote is gone, and
  // redaction has to cover everything up to the end of the text.
  std::string secret;
  while (secret.size() < 2 * UIA_MAX_VALUE_CHARS) secret += "ZqSecret";
  std::optional<UiaValueText> value = uia_value_text("login token='" + secret + "'");
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->cut);
  EXPECT_EQ(core::redact_field("Notes", value->text), "login token='<REDACTED>");
}

TEST(UiaWalk, RecordsWhichValuesItCut) {
  FakeUiaTree tree;
  tree.add(FakeUiaTree::kRoot, with(named(kEdit, "Short"), [](auto& p) { p.value = "abc"; }));
  tree.add(FakeUiaTree::kRoot, with(named(kEdit, "Long"), [](auto& p) {
             p.value = std::string(UIA_MAX_VALUE_CHARS + 1, 'x');
           }));
  tree.add(FakeUiaTree::kRoot, with(named(kEdit, "Full"), [](auto& p) {
             p.value = std::string(UIA_MAX_VALUE_CHARS, 'x');
           }));
  // Only position 1 is listed: "Short" is far below the limit and "Full" is exactly 512
  // characters, which still fits.
  EXPECT_EQ(walk(tree).cut_values, std::vector<std::size_t>{1});
}

// Checks the read itself and not just the output: the value of a protected element must not even
// be requested, so the counter stays at 0.
TEST(UiaWalk, NeverAsksAProtectedElementForItsValue) {
  FakeUiaTree tree;
  tree.add(FakeUiaTree::kRoot, with(named(kEdit, "Pin"), [](auto& p) { p.password = true; }));
  walk(tree);
  EXPECT_EQ(tree.value_reads(), 0);
}

TEST(UiaWalk, EmptyWindowYieldsNothing) {
  FakeUiaTree tree;
  UiaCapture capture = walk(tree);
  EXPECT_TRUE(capture.nodes.empty());
  // A finished walk that found nothing reports a count of 0, which differs from having no count.
  EXPECT_EQ(capture.total_count, 0u);
  EXPECT_FALSE(capture.truncated);
  EXPECT_FALSE(capture.focused);
}

// A title bar is skipped at depth 0 and also at depth 2. A thumb or a menu bar named "system",
// compared without case or outer blanks, is skipped at depths 0 and 1 but kept at depth 2.
// Skipping drops the whole subtree, so "Close" and "Restore" vanish too, and nothing skipped
// enters the count.
TEST(UiaWalk, SkipsFrameElementsWithTheirSubtrees) {
  FakeUiaTree tree;
  auto title = tree.add(FakeUiaTree::kRoot, named(UIA_TITLE_BAR, "Title"));
  tree.add(title, named(kButton, "Close"));
  auto menu = tree.add(FakeUiaTree::kRoot, named(UIA_MENU_BAR, " sYsTeM "));
  tree.add(menu, named(kButton, "Restore"));
  tree.add(FakeUiaTree::kRoot, named(UIA_THUMB, "grip"));
  auto app_menu = tree.add(FakeUiaTree::kRoot, named(UIA_MENU_BAR, "Application"));
  auto inner = tree.add(app_menu, named(kButton, "Inner"));
  // Children of "Inner" sit at depth 2, below the reach of the thumb and system menu rules.
  tree.add(inner, named(UIA_MENU_BAR, "System"));
  tree.add(inner, named(UIA_THUMB, "deep thumb"));
  tree.add(inner, named(UIA_TITLE_BAR, "deep title"));
  auto one = tree.add(FakeUiaTree::kRoot, named(kButton, "Depth0"));
  tree.add(one, named(UIA_THUMB, "thumb at 1"));
  tree.add(one, named(UIA_MENU_BAR, "system"));

  UiaCapture capture = walk(tree);
  std::vector<std::string> names;
  for (const auto& node : capture.nodes) names.push_back(node.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Application", "Inner", "System", "deep thumb", "Depth0"}));
  EXPECT_EQ(capture.total_count, 5u);
}

// A blank pane or group disappears, but its children move up to its depth: "A" and "B" both land
// at 0, although "B" was two containers down. A name, a state such as offscreen, or a value is
// enough to keep an element. Pruned elements take no id and are not counted.
TEST(UiaWalk, PrunedElementsLetTheirChildrenTakeTheirPlace) {
  FakeUiaTree tree;
  auto pane = tree.add(FakeUiaTree::kRoot, named(kPane, "  "));
  tree.add(pane, named(kButton, "A"));
  auto group = tree.add(pane, named(50026, ""));
  tree.add(group, named(kButton, "B"));
  auto named_pane = tree.add(FakeUiaTree::kRoot, named(kPane, "Sidebar"));
  tree.add(named_pane, named(kButton, "C"));
  tree.add(FakeUiaTree::kRoot, with(named(kPane, ""), [](auto& p) { p.offscreen = true; }));
  tree.add(FakeUiaTree::kRoot, with(named(50038, ""), [](auto& p) { p.value = "x"; }));

  UiaCapture capture = walk(tree);
  EXPECT_EQ(ids_and_depths(capture),
            (std::vector<std::string>{"e1@0", "e2@0", "e3@0", "e4@1", "e5@0", "e6@0"}));
  EXPECT_EQ(capture.nodes[2].name, "Sidebar");
  EXPECT_EQ(capture.nodes[4].role, "pane");
  EXPECT_EQ(capture.nodes[5].role, "separator");
  EXPECT_EQ(capture.total_count, 6u);
  EXPECT_FALSE(capture.truncated);
}

TEST(UiaWalk, PrunableChainAsDeepAsTheVisitLimitUsesNoRecursion) {
  // With 7999 panes the button is visit 8000 and is still read. With 8000 panes the limit is used
  // up before it, so the capture is empty and marked truncated.
  for (std::uint64_t panes : {UIA_MAX_VISITED - 1, UIA_MAX_VISITED}) {
    SCOPED_TRACE(panes);
    FakeUiaTree tree;
    std::size_t parent = FakeUiaTree::kRoot;
    for (std::uint64_t i = 0; i < panes; ++i) parent = tree.add(parent, named(kPane, ""));
    tree.add(parent, named(kButton, "Bottom"));
    UiaCapture capture = walk(tree);
    bool reached = panes < UIA_MAX_VISITED;
    EXPECT_EQ(capture.nodes.size(), reached ? 1u : 0u);
    EXPECT_EQ(capture.truncated, !reached);
    if (reached) {
      // Pruned panes add no depth, so the depth limit of 24 does not stop this chain.
      EXPECT_EQ(capture.nodes[0].depth, 0);
    }
  }
}

TEST(UiaWalk, StopsAtTheDepthLimit) {
  // Depths 0 to 24 are emitted, 25 nodes in all. A chain of 25 loses nothing yet is still marked
  // truncated, because its last node sits at the limit; 24 stays below it.
  for (int chain : {24, 25, 30}) {
    SCOPED_TRACE(chain);
    FakeUiaTree tree;
    std::size_t parent = FakeUiaTree::kRoot;
    for (int i = 0; i < chain; ++i) parent = tree.add(parent, named(kButton, "b"));
    UiaCapture capture = walk(tree);
    EXPECT_EQ(capture.nodes.size(), static_cast<std::size_t>(std::min(chain, 25)));
    EXPECT_EQ(capture.nodes.back().depth, std::min(chain, 25) - 1);
    EXPECT_EQ(capture.truncated, chain >= 25);
  }
}

TEST(UiaWalk, StopsAtTheNodeLimitAndCountsWhatItRefused) {
  FakeUiaTree tree;
  for (int i = 0; i < 2005; ++i) tree.add(FakeUiaTree::kRoot, named(kButton, "b"));
  UiaCapture capture = walk(tree);
  EXPECT_EQ(capture.nodes.size(), UIA_MAX_NODES);
  EXPECT_EQ(capture.nodes.back().id, "e2000");
  EXPECT_TRUE(capture.truncated);
  EXPECT_GE(capture.total_count.value_or(0), 2000u);
}

TEST(UiaWalk, FullListEndsEveryOpenLevelAtItsNextElement) {
  FakeUiaTree tree;
  // The outer button and its 1999 children fill the list to exactly 2000 while the root level
  // still has elements left.
  auto outer = tree.add(FakeUiaTree::kRoot, named(kButton, "outer"));
  for (int i = 0; i < 1999; ++i) tree.add(outer, named(kButton, "inner"));
  tree.add(FakeUiaTree::kRoot, named(kButton, "refused"));
  tree.add(FakeUiaTree::kRoot, named(kButton, "never read"));
  UiaCapture capture = walk(tree);
  EXPECT_EQ(capture.nodes.size(), 2000u);
  // The root level reads "refused", counts it, then ends.
  EXPECT_EQ(capture.total_count, 2001u);
  EXPECT_TRUE(capture.truncated);
}

// Two elements claim focus. The earlier one in walk order is kept, and the later one must not
// overwrite it.
TEST(UiaWalk, FirstFocusedElementWins) {
  FakeUiaTree tree;
  tree.add(FakeUiaTree::kRoot, named(kButton, "plain"));
  auto focused = [](auto& p) { p.focus = true; };
  tree.add(FakeUiaTree::kRoot, with(named(kButton, "first"), focused));
  tree.add(FakeUiaTree::kRoot, with(named(kButton, "second"), focused));
  UiaCapture capture = walk(tree);
  EXPECT_EQ(capture.focused, "e2");
}

TEST(UiaWalk, DeadlineKeepsWhatWasFound) {
  FakeUiaTree tree;
  // The delay applies to each name read, so 200 elements need at least a second against a deadline
  // of 40 ms. The walk must return a partial list; the 500 ms bound leaves room for a busy
  // machine.
  auto slow = [](auto& p) { p.delay = std::chrono::milliseconds(5); };
  for (int i = 0; i < 200; ++i) tree.add(FakeUiaTree::kRoot, with(named(kButton, "slow"), slow));
  auto started = std::chrono::steady_clock::now();
  UiaCapture capture = walk_uia_window(*tree.element(FakeUiaTree::kRoot), base::deadline_after(40));
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(capture.truncated);
  EXPECT_FALSE(capture.nodes.empty());
  EXPECT_LT(capture.nodes.size(), 200u);
  EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

TEST(UiaWorker, NullWindowFailsAtOnce) {
  // A null handle is refused before any worker starts, whatever the timeout.
  auto result = capture_uia_tree(0, 5000);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "target not found: invalid null window handle");
}

// Both a capture and an error made inside the worker must reach the caller unchanged.
TEST(UiaWorker, PassesTheWorkersResultBack) {
  auto ok = run_uia_worker(
      [](base::Deadline) -> UiaCaptureResult {
        UiaCapture capture;
        capture.total_count = 7;
        return capture;
      },
      1000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->total_count, 7u);
  auto failed = run_uia_worker(
      [](base::Deadline) -> UiaCaptureResult {
        return base::fail(core::CollectError::other("CUIAutomation init failed: 0x80040154"));
      },
      1000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "CUIAutomation init failed: 0x80040154");
}

// An exception must not escape the detached thread, where it would end the process. The caller
// gets a general error without the exception's own text.
TEST(UiaWorker, ReportsAWorkerThatDiedWithoutAResult) {
  auto result = run_uia_worker(
      [](base::Deadline) -> UiaCaptureResult { throw std::runtime_error("boom"); }, 1000);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "UIA worker thread exited unexpectedly");
}

// A task that holds its worker until the test lets it go.
struct Gate {
  std::shared_future<void> opened;
  UiaWorkerTask task() const {
    // Captures a copy of the shared future and not the gate, because the worker goes on waiting
    // after the call that started it has timed out.
    return [opened = opened](base::Deadline) -> UiaCaptureResult {
      opened.wait();
      return UiaCapture{};
    };
  }
};

// Polls for up to about 5 seconds and then returns either way, so callers check the count
// themselves afterwards.
void wait_for_workers(int alive) {
  for (int i = 0; i < 500 && uia_workers_alive() != alive; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(UiaWorker, WaitsAtLeast250MsAndRefusesAFifthWorker) {
  // Workers from earlier tests may still be winding down, and a leftover one would take a slot
  // needed here.
  wait_for_workers(0);
  ASSERT_EQ(uia_workers_alive(), 0);
  // If an assertion ends the test early, destroying the promise also makes the future ready, so
  // blocked workers still finish.
  std::promise<void> open;
  Gate gate{open.get_future().share()};
  std::vector<std::future<UiaCaptureResult>> callers;
  auto started = std::chrono::steady_clock::now();
  // Timeouts of 0, 100 and 200 are raised to the 250 ms minimum and 250 is already there, so all
  // four report 250 ms. Each call blocks, so each runs on its own thread.
  for (std::uint64_t timeout : {0, 100, 200, 250}) {
    callers.push_back(std::async(
        std::launch::async, [&gate, timeout] { return run_uia_worker(gate.task(), timeout); }));
  }
  for (auto& caller : callers) {
    auto result = caller.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "collector `native-uia` timed out after 250ms");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  // The callers have given up, but their workers still wait at the gate and keep their slots.
  EXPECT_EQ(uia_workers_alive(), 4);

  bool fifth_ran = false;
  auto refused_at = std::chrono::steady_clock::now();
  auto fifth = run_uia_worker(
      [&fifth_ran](base::Deadline) -> UiaCaptureResult {
        fifth_ran = true;
        return UiaCapture{};
      },
      900);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().kind, core::CollectError::Kind::Timeout);
  // The refusal carries the requested 900 ms although nothing was waited for; the elapsed time
  // checked next tells it apart from a real timeout.
  EXPECT_EQ(fifth.error().ms, 900u);
  EXPECT_LT(std::chrono::steady_clock::now() - refused_at, std::chrono::milliseconds(100));
  EXPECT_FALSE(fifth_ran);

  // Opens the gate for all four workers at once. The last call then shows that the freed slots can
  // be used again.
  open.set_value();
  wait_for_workers(0);
  EXPECT_EQ(uia_workers_alive(), 0);
  EXPECT_TRUE(run_uia_worker([](base::Deadline) -> UiaCaptureResult { return UiaCapture{}; }, 0));
}

}  // namespace
}  // namespace vistrel::native
