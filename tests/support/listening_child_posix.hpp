/*
 * The constructor forks a child that opens both sockets, reports their port numbers through a pipe
 * and then sleeps. The parent's read blocks until that report, so a nonzero port is already bound
 * when the constructor returns. The destructor kills and reaps the child, which closes its
 * sockets.
 */
#pragma once

// A forked child of the test process that listens on 127.0.0.1 (TCP) and binds ::1 (UDP) until
// it is killed, so the tests can find a process's sockets through the OS.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace vistrel::test {

class ListeningChild {
 public:
  ListeningChild() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      serve(fds[1]);
    }
    ::close(fds[1]);
    // Both stay 0 unless the full 4-byte report arrives. With the parent's write end closed, a
    // child that dies early gives end of file rather than an endless wait.
    std::uint16_t ports[2] = {};
    if (::read(fds[0], ports, sizeof ports) == sizeof ports) {
      port_ = ports[0];
      udp6_port_ = ports[1];
    }
    ::close(fds[0]);
  }
  ListeningChild(const ListeningChild&) = delete;
  ListeningChild& operator=(const ListeningChild&) = delete;
  ~ListeningChild() {
    // After a failed pipe or fork pid_ is -1, and kill(-1) would signal every process this user
    // may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  std::uint16_t port() const { return port_; }
  // 0 where IPv6 is switched off.
  std::uint16_t udp6_port() const { return udp6_port_; }

 private:
  [[noreturn]] static void serve(int report) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    // sin_port is still 0, so the kernel picks a free port and getsockname reads it back.
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(server, 1) == 0 &&
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    std::uint16_t ports[2] = {port, bind_udp6()};
    if (::write(report, ports, sizeof ports) != sizeof ports) ::_exit(1);
    for (;;) ::pause();
  }

  static std::uint16_t bind_udp6() {
    int socket = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return 0;
    }
    // The descriptor stays open to keep the port bound while the child lives.
    return ntohs(address.sin6_port);
  }

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t udp6_port_ = 0;
};

}  // namespace vistrel::test
