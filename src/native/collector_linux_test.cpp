#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "native/collector.hpp"

namespace vistrel::native {
namespace {

// A forked child listening on a loopback port until it is killed.
class LoopbackListener {
 public:
  LoopbackListener() {
    int report[2];
    if (::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) listen_and_wait(report[1]);
    ::close(report[1]);
    if (::read(report[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(report[0]);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  std::uint16_t port() const { return port_; }

 private:
  [[noreturn]] static void listen_and_wait(int report) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(server, 4) == 0 &&
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    if (::write(report, &port, sizeof port) != sizeof port) ::_exit(1);
    for (;;) ::pause();
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(NativeCollectorLinux, CapturesAListeningChildByPid) {
  LoopbackListener child;
  ASSERT_GT(child.pid(), 0u);
  ASSERT_NE(child.port(), 0);
  model::Snapshot snapshot = model::snapshot_new(model::TargetMeta{});
  core::CaptureRequest request;
  NativeCollector collector(NativeCaptureTarget::of_pid(child.pid()));
  auto collected = collector.collect(request, snapshot);
  ASSERT_TRUE(collected) << collected.error().text();

  EXPECT_EQ(snapshot.target.pid, child.pid());
  EXPECT_FALSE(snapshot.target.label.empty());
  std::string local = fmt::format("127.0.0.1:{}", child.port());
  const auto& sockets = snapshot.network.sockets;
  auto found = std::find_if(sockets.begin(), sockets.end(), [&](const model::SocketEntry& row) {
    return row.local == local && row.pid == child.pid();
  });
  ASSERT_NE(found, sockets.end());
  EXPECT_TRUE(model::socket_is_listening(*found)) << found->state;
  EXPECT_EQ(snapshot.network.total_sockets, sockets.size());
  EXPECT_EQ(
      snapshot.warnings,
      std::vector<std::string>{"native target has no visible top-level window for UIA capture"});
}

}  // namespace
}  // namespace vistrel::native
