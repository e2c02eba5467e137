/*
 * Exercises the process table, details, endpoint search and window list against a
 * TestProcessSystem that each test fills, not the live desktop. Several tests start from family(),
 * a small tree whose pids run against its order, then add processes, windows, command lines or
 * failures. The functions read the system anew on each call, so a test can change it between two
 * calls and see the effect.
 */
#include "native/process_inventory.hpp"

#include <gtest/gtest.h>

#include "native/test_process_system.hpp"

namespace vistrel::native {
namespace {

using Pids = std::vector<std::uint32_t>;

// A parent of 0 or the process itself leaves the parent empty. The repeated row for 20 stays twice
// in the child list, while the later row wins in by_pid; the descendant walk copes with such
// duplicates through its set of seen pids.
TEST(ProcessTableTests, LinksChildrenInReportedOrder) {
  ProcessTable table = build_process_table({
      {1, 0, "init"},
      {5, 5, "self-parent"},
      {30, 1, "a"},
      {20, 1, "b"},
      {20, 1, "b-again"},
  });
  EXPECT_FALSE(table.by_pid.at(1).parent);
  EXPECT_FALSE(table.by_pid.at(5).parent);
  EXPECT_FALSE(table.children.contains(5));
  EXPECT_EQ(table.children.at(1), (Pids{30, 20, 20}));
  EXPECT_EQ(table.by_pid.at(20).exe, "b-again");
  EXPECT_EQ(table.by_pid.at(30).parent, 1u);
}

// Root 100 with children A (30) and B (20); A has a child C (10).
TestProcessSystem family(std::string a_exe = "a.exe") {
  TestProcessSystem system;
  system.add({100, 1, "root.exe", "C:\\apps\\root.exe"})
      .add({30, 100, a_exe})
      .add({20, 100, "b.exe"})
      .add({10, 30, "c.exe"});
  return system;
}

TEST(ProcessDetailsTests, WalksDescendantsAndLeavesProtectedSubtreesOut) {
  auto details = load_process_details(100, family());
  ASSERT_TRUE(details);
  // The walk meets 30 and 20 before 10, so this order proves the sort.
  EXPECT_EQ(details->descendants, (Pids{10, 20, 30}));
  EXPECT_EQ(details->exe, "root.exe");
  EXPECT_EQ(details->image_path, "C:\\apps\\root.exe");
  EXPECT_EQ(details->parent_pid, 1u);

  // The child 10 has an ordinary name but sits below 30, so it disappears together with it.
  EXPECT_EQ(load_process_details(100, family("tarn-mux.exe"))->descendants, (Pids{20}));

  TestProcessSystem by_path = family();
  // The name of 30 is ordinary this time; only its folder gives it away.
  by_path.images[30] = "C:\\tools\\tarn-mux\\helper.exe";
  EXPECT_EQ(load_process_details(100, by_path)->descendants, (Pids{20}));
}

TEST(ProcessDetailsTests, EndsAWalkThroughACycle) {
  TestProcessSystem system;
  // The parent links form a ring. From 1 the walk finds 2, then 3, and then meets 1 again, which
  // must neither be listed nor restart the walk.
  system.add({1, 3, "a"}).add({2, 1, "b"}).add({3, 2, "c"});
  EXPECT_EQ(load_process_details(1, system)->descendants, (Pids{2, 3}));
}

TEST(ProcessDetailsTests, RefusesMissingAndProtectedProcesses) {
  TestProcessSystem system = family();
  // One process for each ground of denial: 7 by its name, 8 by its image path and 9 by its command
  // line alone.
  system.add({7, 1, "relay-dock.exe"})
      .add({8, 1, "app.exe", "C:\\tools\\tarnmux-watch\\app.exe"})
      .add({9, 1, "app.exe", std::nullopt, "app.exe --via tarn-mux-tun"});

  EXPECT_EQ(load_process_details(4242, system).error().text(),
            "target not found: process pid 4242 not found");
  EXPECT_EQ(load_process_details(7, system).error().kind, core::CollectError::Kind::Denied);
  EXPECT_EQ(load_process_details(8, system).error().kind, core::CollectError::Kind::Denied);
  auto by_command_line = load_process_details(9, system);
  ASSERT_FALSE(by_command_line);
  EXPECT_EQ(by_command_line.error().text(),
            "refused to inspect ADR-006 denied target `app.exe`: command line references "
            "ADR-006 protected proxy");

  // When no process list can be had, its error comes back as it is and not as a missing pid.
  system.process_failure = core::CollectError::other("CreateToolhelp32Snapshot failed: x");
  EXPECT_EQ(load_process_details(100, system).error().text(), "CreateToolhelp32Snapshot failed: x");
}

TEST(ProcessDetailsTests, FindsTheEndpointOnItselfItsParentOrItsLowestDescendant) {
  TestProcessSystem system = family();
  // Pid 20 is a direct child and 10 a grandchild, yet 10 must win because the pid decides, not the
  // distance.
  system.command_lines[20] = "b.exe --remote-debugging-port=9333";
  system.command_lines[10] = "c.exe --remote-debugging-port=9444";
  auto details = load_process_details(100, system);
  EXPECT_FALSE(details->cdp_port);
  EXPECT_EQ(detect_cdp_endpoint(*details, system), "http://127.0.0.1:9444");

  // Pid 1 has no row in the table; its command line is still reached through the parent pid stored
  // in the details of 100.
  system.command_lines[1] = "shell --remote-debugging-port 9222";
  EXPECT_EQ(detect_cdp_endpoint(*load_process_details(100, system), system),
            "http://127.0.0.1:9222");

  system.command_lines[100] = "root.exe --remote-debugging-port=9229";
  // Loaded again because cdp_port is filled at load time; the old details would still lack it.
  details = load_process_details(100, system);
  EXPECT_EQ(details->cdp_port, 9229);
  EXPECT_EQ(detect_cdp_endpoint(*details, system), "http://127.0.0.1:9229");

  EXPECT_FALSE(detect_cdp_endpoint(*load_process_details(100, family()), family()));
}

TEST(ProcessWindowsTests, HidesProtectedProcessesAndTitles) {
  TestProcessSystem system = family();
  // Windows 0x70 and 0x80 go because of their processes and 0x20 because of its title. Pid 20
  // itself is not protected, so its other window 0x21 stays, followed by 0x10.
  system.add({7, 1, "tarn-mux.exe"})
      .add({8, 1, "shell.exe", "/opt/tools/tarn-mux/shell.exe"})
      .window(7, 0x70, "Proxy")
      .window(8, 0x80, "Shell")
      .window(20, 0x20, "relay-dock console")
      .window(20, 0x21, "B main")
      .window(10, 0x10, "C main");

  auto windows = list_visible_windows(system);
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 2u);
  EXPECT_EQ((*windows)[0].hwnd, 0x21);
  EXPECT_EQ(protected_pids(system), (std::unordered_set<std::uint32_t>{7, 8}));

  EXPECT_EQ(window_for_process(20, {}, system)->hwnd, 0x21);
  // Neither 100 nor 30 has a window, so the one of 10 is used; without 10 in the list, nothing is
  // found.
  EXPECT_EQ(window_for_process(100, {30, 10}, system)->hwnd, 0x10);
  EXPECT_FALSE(window_for_process(100, {30}, system));

  system.window_failure = core::CollectError::other("EnumWindows failed: x");
  EXPECT_FALSE(list_visible_windows(system));
  EXPECT_FALSE(window_for_process(20, {}, system));
  system.process_failure = core::CollectError::other("no table");
  EXPECT_TRUE(protected_pids(system).empty());
}

}  // namespace
}  // namespace vistrel::native
