/*
 * Implements the same non-blocking socket calls on Winsock. Winsock is started on first use: open
 * and resolve check winsock_started themselves, and error codes are read through wsa_error, which
 * reports a failed start in place of the last error. Connecting takes two steps, start_connect and
 * then finish_connect, which waits with select, while wait_for uses WSAPoll for reading and
 * writing. Sizes are clamped to what Winsock's int parameters can hold.
 */
#include <winsock2.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "cdp/socket_address_native.hpp"
#include "cdp/socket_os.hpp"

namespace vistrel::cdp {

namespace socket_os {

namespace {

using base::fail;

// Winsock wants WSAStartup once before the first socket call; a failed start leaves every call
// failing with WSASYSNOTREADY.
bool winsock_started() {
  // A local static is initialized once even when several threads arrive together, and the others
  // wait for the result.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int wsa_error() { return winsock_started() ? WSAGetLastError() : WSASYSNOTREADY; }

SOCKET native(Handle handle) { return static_cast<SOCKET>(handle); }

// A Winsock fd_set is a counted array of sockets rather than a bit mask, so filling the first slot
// and the count is enough.
fd_set set_of(SOCKET socket) {
  fd_set set;
  set.fd_count = 1;
  set.fd_array[0] = socket;
  return set;
}

// FIONBIO is set per socket, after creation; a blocking socket would let recv, send or accept wait
// past the caller's deadline.
void set_non_blocking(SOCKET socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}

// Windows answers a reset to its SYN by sending the SYN again, even on loopback, so a closed
// port would be refused only after about two seconds. Only loopback goes without retries: on a
// network one lost SYN would fail the connection. Systems without this control keep their
// retries.
void refuse_without_syn_retries(SOCKET socket) {
  TCP_INITIAL_RTO_PARAMETERS parameters{TCP_INITIAL_RTO_UNSPECIFIED_RTT,
                                        TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
  DWORD returned = 0;
  // The result is ignored because this only speeds up refusals; connecting works without it.
  WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned,
           nullptr, nullptr);
}

// Winsock takes the size as an int. A larger buffer is handled in part, and the count returned
// tells the caller how far it got.
int clamp_size(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

// A count of 0 is a success, which for recv means the end of the stream; the empty optional means
// wait and try again.
base::Result<std::optional<std::size_t>, StreamError> attempt_result(int count) {
  if (count != SOCKET_ERROR) return std::optional<std::size_t>(static_cast<std::size_t>(count));
  int error = wsa_error();
  if (error == WSAEINTR || error == WSAEWOULDBLOCK) return std::optional<std::size_t>();
  return fail(last_error());
}

}  // namespace

StreamError last_error() { return StreamError::system(base::os_error_from_code(wsa_error())); }

Handle open(IpAddress::Family family) {
  if (!winsock_started()) return kInvalid;
  // The flag keeps child processes from inheriting the socket, from the moment it exists.
  SOCKET socket = WSASocketW(family == IpAddress::Family::V4 ? AF_INET : AF_INET6, SOCK_STREAM,
                             IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return kInvalid;
  set_non_blocking(socket);
  return static_cast<Handle>(socket);
}

void close(Handle handle) { closesocket(native(handle)); }

void shutdown_write(Handle handle) { ::shutdown(native(handle), SD_SEND); }

void set_no_delay(Handle handle) {
  BOOL on = TRUE;
  ::setsockopt(native(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

base::Result<bool, StreamError> wait_for(Handle handle, Readiness readiness, Deadline deadline) {
  short events = readiness == Readiness::readable ? POLLRDNORM : POLLWRNORM;
  while (true) {
    // Checked on every pass, so a wait that was interrupted or ended early cannot run past the
    // deadline.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WSAPOLLFD entry{native(handle), events, 0};
    int ready = WSAPoll(&entry, 1, wait_millis(deadline));
    if (ready > 0) return true;
    if (ready == SOCKET_ERROR && wsa_error() != WSAEINTR) return fail(last_error());
  }
}

base::Result<bool, StreamError> start_connect(Handle handle, const SocketAddress& address) {
  sockaddr_storage storage;
  int length = to_native(address, storage);
  // Has to come before connect, since it governs how the first SYN is repeated.
  if (address.ip.is_loopback()) refuse_without_syn_retries(native(handle));
  if (::connect(native(handle), reinterpret_cast<sockaddr*>(&storage), length) != SOCKET_ERROR) {
    return true;
  }
  // Winsock reports a pending non-blocking connect as WSAEWOULDBLOCK, where POSIX uses
  // EINPROGRESS.
  if (wsa_error() != WSAEWOULDBLOCK) return fail(last_error());
  return false;
}

// WSAPoll does not report a refused connection on every Windows version; select does.
base::Result<void, StreamError> finish_connect(Handle handle, Deadline deadline) {
  SOCKET socket = native(handle);
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) return fail(StreamError::timed_out());
    // select overwrites its sets with the sockets that are ready, so both are built anew on each
    // pass. A failed connect shows up in the third set, not among the writable ones.
    fd_set writable = set_of(socket);
    fd_set failed = set_of(socket);
    int millis = wait_millis(deadline);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval wait{millis / 1000, (millis % 1000) * 1000};
    int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) {
      if (wsa_error() == WSAEINTR) continue;
      return fail(last_error());
    }
    if (ready == 0) continue;
    int error = 0;
    int length = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (failed.fd_count > 0 || error != 0) {
      if (error == WSAETIMEDOUT) return fail(StreamError::timed_out());
      // A socket in the failed set with no stored error is reported as refused, so a failure never
      // carries code 0.
      int code = error != 0 ? error : WSAECONNREFUSED;
      return fail(StreamError::system(base::os_error_from_code(code)));
    }
    return {};
  }
}

base::Result<std::uint16_t, StreamError> bind_and_listen(Handle handle,
                                                         const SocketAddress& address) {
  SOCKET socket = native(handle);
  sockaddr_storage storage;
  int length = to_native(address, storage);
  // SO_REUSEADDR is left unset: on Windows it lets a socket bind a port that another one is using.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&storage), length) == SOCKET_ERROR ||
      ::listen(socket, 64) == SOCKET_ERROR) {
    return fail(last_error());
  }
  // Back to the full capacity, which getsockname needs; it then yields the port chosen when port 0
  // was asked for.
  length = sizeof storage;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) == SOCKET_ERROR) {
    return fail(last_error());
  }
  SocketAddress bound;
  from_native(reinterpret_cast<sockaddr*>(&storage), bound);
  return bound.port;
}

base::Result<std::optional<std::size_t>, StreamError> receive(Handle handle, char* data,
                                                              std::size_t size) {
  return attempt_result(::recv(native(handle), data, clamp_size(size), 0));
}

base::Result<std::optional<std::size_t>, StreamError> send(Handle handle, const char* data,
                                                           std::size_t size) {
  return attempt_result(::send(native(handle), data, clamp_size(size), 0));
}

base::Result<std::optional<Handle>, StreamError> accept(Handle listener) {
  SOCKET client = ::accept(native(listener), nullptr, nullptr);
  if (client != INVALID_SOCKET) {
    // Set explicitly, so the accepted socket keeps the promise made to callers whatever it took
    // over from the listener.
    set_non_blocking(client);
    return std::optional<Handle>(static_cast<Handle>(client));
  }
  int error = wsa_error();
  // WSAECONNRESET means that a waiting client hung up before it was accepted; the listener itself
  // is fine.
  if (error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
    return std::optional<Handle>();
  }
  return fail(last_error());
}

base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                              std::uint16_t port) {
  // The resolver belongs to Winsock too, and this may be the first call that needs it.
  if (!winsock_started()) {
    return base::fail(base::os_error_from_code(WSASYSNOTREADY).text());
  }
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOA* list = nullptr;
  std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  // On Windows getaddrinfo returns a Winsock error code, so its text comes from the same lookup as
  // socket errors.
  if (status != 0) return base::fail(base::os_error_from_code(status).text());
  std::vector<SocketAddress> addresses = addresses_of(list);
  ::freeaddrinfo(list);
  return addresses;
}

}  // namespace socket_os

}  // namespace vistrel::cdp
