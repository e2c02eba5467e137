/*
 * Checks the window filter and the handling of enumeration failures without a live desktop. Each
 * filter test changes a few facts of a FakeWindow and passes it to describe_window; the last test
 * calls enumeration_result directly with a ready list.
 */
#include "native/process_window.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/text.hpp"

namespace vistrel::native {
namespace {

// A window whose every fact is set by the test; it counts the calls that read the title.
struct FakeWindow final : os::WindowProbe {
  // The defaults describe a window that passes the whole filter, so a test that changes one fact
  // sees the effect of that fact alone.
  bool is_visible = true;
  std::uint32_t style = 0;
  std::u16string text = u"Editor";
  int reported_length = -1;  // -1: the text's own length
  std::u16string window_class = u"AppWindow";
  os::ScreenRect bounds{10, 20, 810, 620};
  std::uint32_t pid = 42;
  mutable int title_reads = 0;

  bool visible() const override { return is_visible; }
  std::uint32_t extended_style() const override { return style; }
  int title_length() const override {
    // The reported length can differ from the text, which lets a test announce a title that then
    // reads as empty.
    return reported_length >= 0 ? reported_length : static_cast<int>(text.size());
  }
  std::u16string title(int capacity) const override {
    // The counter is mutable because the probe's methods are const.
    ++title_reads;
    // The system writes at most capacity - 1 units and a terminating NUL.
    return text.substr(0, static_cast<std::size_t>(capacity - 1));
  }
  std::u16string class_name() const override { return window_class; }
  os::ScreenRect rect() const override { return bounds; }
  std::uint32_t owner_pid() const override { return pid; }
  std::intptr_t handle() const override { return 0x1a2b; }
};

TEST(WindowFilterTests, KeepsAnOrdinaryWindowWithItsFacts) {
  FakeWindow window;
  auto info = describe_window(window);
  ASSERT_TRUE(info);
  // The size comes from the edges: 810 - 10 = 800 wide and 620 - 20 = 600 high.
  EXPECT_EQ(*info, (WindowInfo{"Editor", "AppWindow", 0x1a2b, {10, 20, 800, 600}, 42}));
}

TEST(WindowFilterTests, DropsWindowsThatAreNoApplicationWindow) {
  struct Case {
    const char* why;
    void (*change)(FakeWindow&);
  };
  // Each case breaks one condition. The tool window sets a second style bit too, so the filter has
  // to mask the style, not compare it whole.
  const Case cases[] = {
      {"invisible", [](FakeWindow& w) { w.is_visible = false; }},
      {"tool window", [](FakeWindow& w) { w.style = 0x80 | 0x8; }},
      {"no title", [](FakeWindow& w) { w.text = u""; }},
      {"blank title", [](FakeWindow& w) { w.text = u" \t\u3000"; }},
      {"title read fails",
       [](FakeWindow& w) {
         // Length 3 passes the length test, so the drop comes from the empty read that follows.
         w.reported_length = 3;
         w.text = u"";
       }},
      {"desktop", [](FakeWindow& w) { w.window_class = u"Progman"; }},
      {"desktop worker", [](FakeWindow& w) { w.window_class = u"WorkerW"; }},
      {"taskbar", [](FakeWindow& w) { w.window_class = u"Shell_TrayWnd"; }},
      {"second taskbar", [](FakeWindow& w) { w.window_class = u"Shell_SecondaryTrayWnd"; }},
      {"zero width",
       [](FakeWindow& w) {
         w.bounds = {5, 5, 5, 100};
       }},
      {"negative height",
       [](FakeWindow& w) {
         // Bottom 10 lies above top 50, while the width of 95 is fine.
         w.bounds = {5, 50, 100, 10};
       }},
      {"unreadable rect", [](FakeWindow& w) { w.bounds = {}; }},
      {"no owner", [](FakeWindow& w) { w.pid = 0; }},
  };
  for (const Case& c : cases) {
    // A fresh window for each case keeps one change from hiding the next.
    FakeWindow window;
    c.change(window);
    EXPECT_FALSE(describe_window(window)) << c.why;
  }
}

TEST(WindowFilterTests, ReadsNoTitleOfAnInvisibleWindow) {
  FakeWindow window;
  window.is_visible = false;
  EXPECT_FALSE(describe_window(window));
  // A count of 0 pins the order of the tests: visibility comes before the title.
  EXPECT_EQ(window.title_reads, 0);
}

TEST(WindowFilterTests, KeepsTitlesAsWrittenWithinTheirLimit) {
  FakeWindow window;
  window.window_class = u"progman";  // the shell classes match with case only
  window.text = u"  padded ";
  EXPECT_EQ(describe_window(window)->title, "  padded ");
  EXPECT_EQ(describe_window(window)->class_name, "progman");

  // The length 5000 is capped to 4096, so the fake is asked for 4097 units and returns 4096.
  window.text = std::u16string(5000, u'x');
  EXPECT_EQ(describe_window(window)->title, std::string(4096, 'x'));

  // A surrogate without its partner becomes U+FFFD and its neighbours survive. The hex escape ends
  // at z, which is not a hex digit.
  window.text = u"a\xD800z";
  EXPECT_EQ(describe_window(window)->title, "a\uFFFDz");
}

TEST(WindowFilterTests, SaturatesHugeRectangles) {
  FakeWindow window;
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // The true width and height are 4294967295, which must stop at kMax and not wrap to -1.
  window.bounds = {kMin, kMin, kMax, kMax};
  EXPECT_EQ(describe_window(window)->rect, (WindowRect{kMin, kMin, kMax, kMax}));
}

TEST(WindowFilterTests, ToleratesOnlyHarmlessEnumerationFailures) {
  std::vector<WindowInfo> gathered{WindowInfo{"A", "", 1, {0, 0, 1, 1}, 7}};
  for (std::uint32_t code : {0u, 5u, 87u, 1400u}) {
    // gathered is passed by copy, so it stays intact for the next code and for the comparison.
    auto result = enumeration_result(gathered, os::WindowEnumFailure{code, "ignored"});
    ASSERT_TRUE(result) << code;
    EXPECT_EQ(*result, gathered);
  }
  // Code 8 is not tolerated: the gathered window is given up, and the message takes the failure's
  // text, not its number.
  auto failed =
      enumeration_result(gathered, os::WindowEnumFailure{8, "Not enough memory. (0x80070008)"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "EnumWindows failed: Not enough memory. (0x80070008)");
}

}  // namespace
}  // namespace vistrel::native
