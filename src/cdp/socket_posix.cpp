#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cdp/socket.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;

StreamError last_error() { return StreamError::system(base::last_os_error()); }

socklen_t to_native(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.ip.family == IpAddress::Family::V4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    std::memcpy(&v4->sin_addr, address.ip.bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(address.port);
  v6->sin6_scope_id = address.ip.scope_id;
  std::memcpy(&v6->sin6_addr, address.ip.bytes.data(), 16);
  return sizeof(sockaddr_in6);
}

bool from_native(const sockaddr* native, SocketAddress& address) {
  if (native->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(native);
    address.ip.family = IpAddress::Family::V4;
    std::memcpy(address.ip.bytes.data(), &v4->sin_addr, 4);
    address.port = ntohs(v4->sin_port);
    return true;
  }
  if (native->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(native);
    address.ip.family = IpAddress::Family::V6;
    std::memcpy(address.ip.bytes.data(), &v6->sin6_addr, 16);
    address.ip.scope_id = v6->sin6_scope_id;
    address.port = ntohs(v6->sin6_port);
    return true;
  }
  return false;
}

// Waits for the events until the deadline: true when ready, false when the time ran out.
base::Result<bool, StreamError> wait_for(int fd, short events, Deadline deadline) {
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, wait_millis(deadline));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail(last_error());
  }
}

int open_socket(IpAddress::Family family) {
  return ::socket(family == IpAddress::Family::V4 ? AF_INET : AF_INET6,
                  SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

base::Result<void, StreamError> finish_connect(int fd, Deadline deadline) {
  auto ready = wait_for(fd, POLLOUT, deadline);
  if (!ready) return fail(ready.error());
  if (!*ready) return fail(StreamError::timed_out());
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(last_error());
  if (error == ETIMEDOUT) return fail(StreamError::timed_out());
  if (error != 0) return fail(StreamError::system(base::errno_error(error)));
  return {};
}

// One transfer after readiness; a spurious wake-up waits again.
template <class Transfer>
base::Result<std::size_t, StreamError> transfer(int fd, short events, Deadline deadline,
                                                Transfer call) {
  while (true) {
    auto ready = wait_for(fd, events, deadline);
    if (!ready) return fail(ready.error());
    if (!*ready) return fail(StreamError::timed_out());
    ssize_t count = call();
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return fail(last_error());
  }
}

}  // namespace

TcpStream::TcpStream(TcpStream&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid_handle);
  }
  return *this;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  if (handle_ != invalid_handle) ::close(static_cast<int>(std::exchange(handle_, invalid_handle)));
}

void TcpStream::shutdown_write() {
  if (handle_ != invalid_handle) ::shutdown(static_cast<int>(handle_), SHUT_WR);
}

base::Result<TcpStream, StreamError> TcpStream::connect(const SocketAddress& address,
                                                        Deadline deadline) {
  TcpStream stream(open_socket(address.ip.family));
  if (!stream.is_open()) return fail(last_error());
  int fd = static_cast<int>(stream.handle_);
  sockaddr_storage storage;
  socklen_t length = to_native(address, storage);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail(last_error());
    auto connected = finish_connect(fd, deadline);
    if (!connected) return fail(connected.error());
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return stream;
}

base::Result<std::size_t, StreamError> TcpStream::read_some(char* data, std::size_t size,
                                                            Deadline deadline) {
  int fd = static_cast<int>(handle_);
  return transfer(fd, POLLIN, deadline, [&] { return ::recv(fd, data, size, 0); });
}

base::Result<std::size_t, StreamError> TcpStream::write_some(const char* data, std::size_t size,
                                                             Deadline deadline) {
  int fd = static_cast<int>(handle_);
  return transfer(fd, POLLOUT, deadline, [&] { return ::send(fd, data, size, MSG_NOSIGNAL); });
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

base::Result<TcpListener, StreamError> TcpListener::bind_loopback(IpAddress::Family family,
                                                                  std::uint16_t port) {
  TcpListener listener;
  listener.handle_ = open_socket(family);
  if (listener.handle_ == -1) return fail(last_error());
  int fd = static_cast<int>(listener.handle_);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  SocketAddress address{
      family == IpAddress::Family::V4 ? IpAddress::v4(127, 0, 0, 1) : IpAddress::v6_loopback(),
      port};
  sockaddr_storage storage;
  socklen_t length = to_native(address, storage);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    return fail(last_error());
  }
  length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(last_error());
  }
  from_native(reinterpret_cast<sockaddr*>(&storage), address);
  listener.port_ = address.port;
  return listener;
}

base::Result<TcpStream, StreamError> TcpListener::accept(Deadline deadline) {
  int fd = static_cast<int>(handle_);
  while (true) {
    auto ready = wait_for(fd, POLLIN, deadline);
    if (!ready) return fail(ready.error());
    if (!*ready) return fail(StreamError::timed_out());
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) {
      int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return TcpStream(client);
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
      return fail(last_error());
    }
  }
}

namespace {

class SystemResolver final : public Resolver {
 public:
  base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                std::uint16_t port) const override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (status != 0) {
      return fail(status == EAI_SYSTEM ? base::last_os_error().text() : ::gai_strerror(status));
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
      SocketAddress address;
      if (from_native(entry->ai_addr, address)) addresses.push_back(address);
    }
    ::freeaddrinfo(list);
    return addresses;
  }
};

}  // namespace

const Resolver& system_resolver() {
  static const SystemResolver resolver;
  return resolver;
}

}  // namespace vistrel::cdp
