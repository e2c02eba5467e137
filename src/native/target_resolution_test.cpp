/*
 * Runs the resolvers and the listing against an in-memory desktop. The fixture sets up a small set
 * of processes and windows, and single tests then add windows, command lines or failures before
 * they resolve. Many expectations compare one string that holds either the resolved pid or the
 * error text, so the wording of the errors is checked too. Since each test gets a fresh fixture,
 * changes to the system do not carry over.
 */
#include "native/target_resolution.hpp"

#include <gtest/gtest.h>

#include "native/target_listing.hpp"
#include "native/test_process_system.hpp"

namespace vistrel::native {
namespace {

using Kind = core::CollectError::Kind;

// Folds success and failure into one string, so a wrong outcome shows up in the failed comparison
// instead of needing a separate check.
std::string error_text(const base::Result<NativeTarget, core::CollectError>& result) {
  return result ? "resolved pid " + std::to_string(result->pid) : result.error().text();
}

class ResolutionTest : public ::testing::Test {
 protected:
  ResolutionTest() {
    // The processes are chosen to compete. Pids 50, 60 and 61 share a name apart from case, but
    // only 61 has a window; 40 contains that name and has a window too. Pid 77 has no window but
    // its child 78 does, and 90 has neither window nor child. Windows are added topmost first.
    system.add({4242, 1, "mail.exe"})
        .add({50, 1, "Chrome.exe"})
        .add({40, 1, "chrome_proxy.exe"})
        .add({60, 1, "chrome.exe"})
        .add({61, 1, "chrome.exe"})
        .add({77, 1, "launcher.exe"})
        .add({78, 77, "renderer.exe"})
        .add({90, 1, "svc.exe"})
        .window(4242, 0x1a2b, "Inbox - Mail")
        .window(4242, 0x1a2c, "Inbox")
        .window(40, 0x40, "Proxy settings")
        .window(61, 0x61, "Chrome")
        .window(78, 0x78, "Renderer view");
  }
  TestProcessSystem system;
};

TEST_F(ResolutionTest, ReadsAllDigitSelectorsAsProcessIds) {
  EXPECT_EQ(error_text(resolve_native_selector("  4242 ", system)), "resolved pid 4242");
  EXPECT_EQ(error_text(resolve_native_selector("0004242", system)), "resolved pid 4242");
  // The sign makes this a text, so it fails as a title and then as an executable; the message
  // comes from the last lookup.
  EXPECT_EQ(error_text(resolve_native_selector("+4242", system)),
            "target not found: no process matching `+4242`");
  // One more than the largest 32-bit value, so it is not taken as a pid.
  EXPECT_EQ(error_text(resolve_native_selector("4294967296", system)),
            "target not found: no process matching `4294967296`");
  EXPECT_EQ(error_text(resolve_native_selector(" \t", system)),
            "target not found: empty target selector");
}

TEST_F(ResolutionTest, RefusesProtectedSelectorsBeforeReadingTheSystem) {
  for (const char* selector : {"tarn-mux", "C:\\tools\\tarn-mux\\x.exe", "run relay-dock now"}) {
    auto result = resolve_native_selector(selector, system);
    ASSERT_FALSE(result) << selector;
    EXPECT_EQ(result.error().kind, Kind::Denied) << selector;
  }
  EXPECT_EQ(resolve_native_target(TargetSelector::by_exe("tarnmux-watch.exe"), system).error().kind,
            Kind::Denied);
  // Zero reads of either kind show that the refusal came from the selector text alone.
  EXPECT_EQ(system.process_reads + system.window_reads, 0);
}

TEST_F(ResolutionTest, PrefersAnEqualTitleThenTheTopmostContainingOne) {
  // The topmost window, Inbox - Mail, contains the query, but the one below it equals it.
  auto inbox = resolve_native_target(TargetSelector::by_title("INBOX"), system);
  EXPECT_EQ(inbox->hwnd, 0x1a2c);
  EXPECT_EQ(resolve_native_target(TargetSelector::by_title(" mail "), system)->hwnd, 0x1a2b);
  // Several titles contain this text and none equals it, so stacking order decides.
  EXPECT_EQ(resolve_native_target(TargetSelector::by_title("in"), system)->hwnd, 0x1a2b);

  // Only ASCII letters are folded, so the capital and small accented letters stay different.
  system.window(90, 0x90, "\u00c9T\u00c9 report");
  EXPECT_EQ(error_text(resolve_native_target(TargetSelector::by_title("\u00e9t\u00e9"), system)),
            "target not found: no visible window matching title `\u00e9t\u00e9`");
  EXPECT_EQ(error_text(resolve_native_target(TargetSelector::by_title("  "), system)),
            "target not found: empty window title query");
}

TEST_F(ResolutionTest, RanksExecutableMatches) {
  auto resolve = [this](const char* query) {
    return error_text(resolve_native_target(TargetSelector::by_exe(query), system));
  };
  // Exact names beat the containing chrome_proxy.exe even though it has a window; among the
  // exact ones a window wins, then the lowest pid.
  EXPECT_EQ(resolve("Chrome.EXE"), "resolved pid 61");
  // Drops the windows of pids 78 and 61, in that order; index 3 is the Chrome window. No exact
  // match has a window any more, so the lowest pid, 50, wins over the windowed chrome_proxy.exe.
  system.windows.pop_back();
  system.windows.erase(system.windows.begin() + 3);
  EXPECT_EQ(resolve("chrome"), "resolved pid 50");
  EXPECT_EQ(resolve("_proxy"), "resolved pid 40");
  EXPECT_EQ(resolve(".exe"), "target not found: empty executable query");
  EXPECT_EQ(resolve("  "), "target not found: empty executable query");
  // Each fixture name ends in .exe, but the suffix is not part of the stem that is searched.
  EXPECT_EQ(resolve("exe"), "target not found: no process matching `exe`");
  system.add({95, 1, "FlexEdit.exe"});
  EXPECT_EQ(resolve("exe"), "resolved pid 95");
}

TEST_F(ResolutionTest, ComparesCandidatesByExactnessWindowAndPid) {
  ProcessEntry exact{"chrome.exe", {}};
  ProcessEntry containing{"chrome_proxy.exe", {}};
  ProcessEntry other{"notepad.exe", {}};
  ProcessEntry protected_entry{"relay-dock.exe", {}};
  EXPECT_TRUE(exe_candidate_matches("chrome.exe", "chrome", exact));
  EXPECT_TRUE(exe_candidate_matches("chrome.exe", "chrome", containing));
  EXPECT_FALSE(exe_candidate_matches("chrome.exe", "chrome", other));
  EXPECT_FALSE(exe_candidate_matches("relay", "relay", protected_entry));

  // Pid 2 is the one pid with a window, which lets the keys below vary exactness, window and pid
  // separately.
  FirstWindowMap windows{{2, WindowInfo{}}};
  auto key = [&](std::uint32_t pid, const ProcessEntry& entry) {
    return exe_candidate_key("chrome.exe", "chrome", windows, {pid, &entry});
  };
  EXPECT_EQ(key(9, exact), (ExeCandidateKey{false, true, 9}));
  EXPECT_EQ(key(2, containing), (ExeCandidateKey{true, false, 2}));
  // Exactness outweighs a window and a lower pid together.
  EXPECT_LT(key(9, exact), key(2, containing));
  // Among exact names the window outweighs the lower pid: {false, false, 2} sorts before {false,
  // true, 1}.
  EXPECT_LT(key(2, exact), key(1, exact));
}

TEST_F(ResolutionTest, FallsBackFromTitleToExecutableOnlyWhenNothingMatches) {
  EXPECT_EQ(error_text(resolve_native_selector("launcher", system)), "resolved pid 77");
  // The executable lookup would still find pid 77, so getting the window error shows that it was
  // not tried.
  system.window_failure = core::CollectError::other("EnumWindows failed: boom");
  EXPECT_EQ(error_text(resolve_native_selector("launcher", system)), "EnumWindows failed: boom");
}

TEST_F(ResolutionTest, UsesADescendantsWindowForAProcessWithoutOne) {
  auto target = resolve_native_pid(77, system);
  ASSERT_TRUE(target);
  // The window is borrowed from pid 78, while the pid and details stay those of the process asked
  // for.
  EXPECT_EQ(target->pid, 77u);
  EXPECT_EQ(target->details.pid, 77u);
  EXPECT_EQ(target->title, "Renderer view");
  model::TargetMeta meta = target_meta_from_native(*target);
  EXPECT_EQ(meta.label, "Renderer view");
  // The size is the default rectangle of TestProcessSystem::window.
  EXPECT_EQ(meta.viewport, (std::pair<std::uint32_t, std::uint32_t>{800, 600}));
  EXPECT_EQ(meta.extra, (model::TextMap{{"children", "1"}}));
}

TEST_F(ResolutionTest, DescribesAWindowlessTargetByItsExecutable) {
  system.memory[90] = 123456;
  system.images[90] = "C:\\svc\\svc.exe";
  auto target = resolve_native_pid(90, system);
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->hwnd || target->title || target->rect);
  model::TargetMeta meta = target_meta_from_native(*target);
  EXPECT_EQ(meta.label, "svc.exe");
  EXPECT_EQ(meta.kind, model::TargetKind::native);
  EXPECT_EQ(meta.exe, "C:\\svc\\svc.exe");
  EXPECT_EQ(meta.pid, 90u);
  EXPECT_EQ(meta.memory_bytes, 123456u);
  // Without a window there is neither title nor viewport, and the label above falls back to the
  // executable name.
  EXPECT_FALSE(meta.title || meta.viewport || meta.url || meta.focus_ref);
  EXPECT_TRUE(meta.extra.empty());
}

TEST_F(ResolutionTest, TakesTheParentsEndpointWithoutClaimingItsPort) {
  system.command_lines[77] = "launcher.exe --remote-debugging-port=9222";
  auto target = resolve_native_pid(78, system);
  EXPECT_EQ(target->cdp_endpoint, "http://127.0.0.1:9222");
  model::TargetMeta meta = target_meta_from_native(*target);
  EXPECT_EQ(meta.kind, model::TargetKind::cdp_native);
  // The port stands on the command line of parent 77, so pid 78 gets the endpoint but not the
  // port; the next check finds the port on 77.
  EXPECT_FALSE(meta.extra.contains("cdp_port"));
  EXPECT_EQ(target_meta_from_native(*resolve_native_pid(77, system)).extra.at("cdp_port"), "9222");
}

TEST_F(ResolutionTest, ListsOneRowPerProcessAndTitle) {
  // Adds a second Inbox window for the same pid, a window whose process is not in the table, and a
  // second child of 77.
  system.window(4242, 0x1a2d, "Inbox")
      .window(555, 0x555, "Gone")
      .add({91, 77, "helper.exe"})
      .window(91, 0x91, "Helper");
  system.command_lines[77] = "launcher.exe --remote-debugging-port=9222";
  system.command_lines[555] = "gone.exe --remote-debugging-port=9555";
  // Only the command line names something protected here, which is enough to drop the row of pid
  // 40.
  system.command_lines[40] = "chrome_proxy.exe --via tarn-mux-tun";

  auto rows = list_native_targets(system);
  ASSERT_TRUE(rows);
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(row.id);
  // Rows keep the window order. Handle 0x1a2d is missing because its pid and title repeat the row
  // of 0x1a2c.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"native:pid-4242-hwnd-0x1a2b", "native:pid-4242-hwnd-0x1a2c",
                                      "native:pid-61-hwnd-0x61", "native:pid-78-hwnd-0x78",
                                      "native:pid-555-hwnd-0x555", "native:pid-91-hwnd-0x91"}));
  EXPECT_EQ((*rows)[0],
            (model::TargetEntry{"native:pid-4242-hwnd-0x1a2b", model::TargetKind::native,
                                "Inbox - Mail", "mail.exe", 4242, std::nullopt}));
  // With no process entry the name is made from the pid, yet the command line still yields its
  // port.
  EXPECT_EQ((*rows)[4].detail, "pid-555 [cdp: http://127.0.0.1:9555]");
  EXPECT_EQ((*rows)[5].detail, "helper.exe [cdp: http://127.0.0.1:9222]");
  EXPECT_EQ((*rows)[5].kind, model::TargetKind::cdp_native);
  EXPECT_EQ((*rows)[3].detail, "renderer.exe [cdp: http://127.0.0.1:9222]");
}

}  // namespace
}  // namespace vistrel::native
