/*
 * Runs the collector with its live sources against a real child process that listens on a loopback
 * port, and checks that the pid is resolved, the head filled and the socket credited to that
 * child.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "native/collector.hpp"
#include "tests/support/listening_child_posix.hpp"

namespace vistrel::native {
namespace {

TEST(NativeCollectorLinux, CapturesAListeningChildByPid) {
  test::ListeningChild child;
  ASSERT_GT(child.pid(), 0u);
  ASSERT_NE(child.port(), 0);
  model::Snapshot snapshot = model::snapshot_new(model::TargetMeta{});
  core::CaptureRequest request;
  NativeCollector collector(NativeCaptureTarget::of_pid(child.pid()));
  auto collected = collector.collect(request, snapshot);
  ASSERT_TRUE(collected) << collected.error().text();

  EXPECT_EQ(snapshot.target.pid, child.pid());
  EXPECT_FALSE(snapshot.target.label.empty());
  // The port comes from the child at run time, so the expected address has to be built here.
  std::string local = fmt::format("127.0.0.1:{}", child.port());
  const auto& sockets = snapshot.network.sockets;
  auto found = std::find_if(sockets.begin(), sockets.end(), [&](const model::SocketEntry& row) {
    return row.local == local && row.pid == child.pid();
  });
  ASSERT_NE(found, sockets.end());
  EXPECT_TRUE(model::socket_is_listening(*found)) << found->state;
  EXPECT_EQ(snapshot.network.total_sockets, sockets.size());
  // The exact list also proves that the socket scan added no warning of its own.
  EXPECT_EQ(
      snapshot.warnings,
      std::vector<std::string>{"native target has no visible top-level window for UIA capture"});
}

}  // namespace
}  // namespace vistrel::native
