/*
 * Implements the non-blocking socket calls on POSIX descriptors. Each call makes one system call
 * and turns its result into a value, an empty optional meaning "wait and try again", or the error
 * left in errno. A connection is made in two steps, start_connect and then finish_connect, which
 * waits through wait_for and asks the socket how the attempt ended. Addresses cross into and out
 * of the system through to_native, from_native and addresses_of.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cdp/socket_address_native.hpp"
#include "cdp/socket_os.hpp"

namespace vistrel::cdp {

namespace socket_os {

namespace {

using base::fail;

int fd_of(Handle handle) { return static_cast<int>(handle); }

// POSIX lets EAGAIN and EWOULDBLOCK be different values, so both are tested.
bool would_block_or_interrupted(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

template <class T>
base::Result<std::optional<T>, StreamError> attempt_result(ssize_t count) {
  // Zero counts as success: from recv it is the end of the stream, which the caller must tell
  // apart from the empty optional below.
  if (count >= 0) return std::optional<T>(static_cast<T>(count));
  if (would_block_or_interrupted(errno)) return std::optional<T>();
  return fail(last_error());
}

}  // namespace

// Reads errno, so it has to run before another system call can overwrite it.
StreamError last_error() { return StreamError::system(base::last_os_error()); }

Handle open(IpAddress::Family family) {
  // The flags take effect as the socket is created, which leaves no gap in which another thread's
  // fork and exec could inherit it.
  return ::socket(family == IpAddress::Family::V4 ? AF_INET : AF_INET6,
                  SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void close(Handle handle) { ::close(fd_of(handle)); }

void shutdown_write(Handle handle) { ::shutdown(fd_of(handle), SHUT_WR); }

void set_no_delay(Handle handle) {
  int on = 1;
  ::setsockopt(fd_of(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

base::Result<bool, StreamError> wait_for(Handle handle, Readiness readiness, Deadline deadline) {
  short events = readiness == Readiness::readable ? POLLIN : POLLOUT;
  while (true) {
    // The clock is read before each poll, so interruptions cannot stretch the wait, and a poll
    // that returns 0 comes back here for the verdict.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd entry{fd_of(handle), events, 0};
    int ready = ::poll(&entry, 1, wait_millis(deadline));
    // An error or hang-up on the socket also counts as ready; the next call on it reports the
    // cause.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail(last_error());
  }
}

base::Result<bool, StreamError> start_connect(Handle handle, const SocketAddress& address) {
  sockaddr_storage storage;
  socklen_t length = to_native(address, storage);
  if (::connect(fd_of(handle), reinterpret_cast<sockaddr*>(&storage), length) == 0) return true;
  // An interrupted connect goes on in the background, so EINTR is treated as pending; calling
  // connect again would be wrong.
  if (errno != EINPROGRESS && errno != EINTR) return fail(last_error());
  return false;
}

base::Result<void, StreamError> finish_connect(Handle handle, Deadline deadline) {
  auto ready = wait_for(handle, Readiness::writable, deadline);
  if (!ready) return fail(ready.error());
  if (!*ready) return fail(StreamError::timed_out());
  int error = 0;
  socklen_t length = sizeof error;
  // Writable means the attempt has ended, not that it succeeded; SO_ERROR holds the outcome, with
  // 0 for connected.
  if (::getsockopt(fd_of(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return fail(last_error());
  }
  if (error == ETIMEDOUT) return fail(StreamError::timed_out());
  if (error != 0) return fail(StreamError::system(base::errno_error(error)));
  return {};
}

base::Result<std::uint16_t, StreamError> bind_and_listen(Handle handle,
                                                         const SocketAddress& address) {
  int fd = fd_of(handle);
  // Without this, a restart could fail to bind while old connections on the port are still in
  // TIME_WAIT.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage;
  socklen_t length = to_native(address, storage);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    return fail(last_error());
  }
  // to_native shortened the length to one address family; getsockname needs the full capacity
  // again. It supplies the real port when port 0 was asked for.
  length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(last_error());
  }
  SocketAddress bound;
  from_native(reinterpret_cast<sockaddr*>(&storage), bound);
  return bound.port;
}

base::Result<std::optional<std::size_t>, StreamError> receive(Handle handle, char* data,
                                                              std::size_t size) {
  return attempt_result<std::size_t>(::recv(fd_of(handle), data, size, 0));
}

base::Result<std::optional<std::size_t>, StreamError> send(Handle handle, const char* data,
                                                           std::size_t size) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which by
  // default ends the process.
  return attempt_result<std::size_t>(::send(fd_of(handle), data, size, MSG_NOSIGNAL));
}

base::Result<std::optional<Handle>, StreamError> accept(Handle listener) {
  int client = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client >= 0) return std::optional<Handle>(client);
  // ECONNABORTED concerns one client that left before it was accepted; the listener still works,
  // so it is no failure.
  if (would_block_or_interrupted(errno) || errno == ECONNABORTED) return std::optional<Handle>();
  return fail(last_error());
}

base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                              std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (status != 0) {
    // EAI_SYSTEM means that the reason is in errno; the other codes have their own texts.
    return base::fail(status == EAI_SYSTEM ? base::last_os_error().text() : ::gai_strerror(status));
  }
  std::vector<SocketAddress> addresses = addresses_of(list);
  ::freeaddrinfo(list);
  return addresses;
}

}  // namespace socket_os

}  // namespace vistrel::cdp
