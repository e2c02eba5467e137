#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cdp/socket.hpp"
#include "cdp/socket_os.hpp"

namespace vistrel::cdp {

namespace socket_os {

namespace {

using base::fail;

// The module links no import library, so Winsock is bound at run time: the table is filled
// once, with WSAStartup, before the first socket call. A missing ws2_32.dll leaves every entry
// null and every call then fails with WSASYSNOTREADY.
struct Winsock {
  decltype(&::WSAStartup) startup = nullptr;
  decltype(&::WSAGetLastError) last_error = nullptr;
  decltype(&::WSASocketW) socket = nullptr;
  decltype(&::ioctlsocket) ioctl = nullptr;
  decltype(&::connect) connect = nullptr;
  decltype(&::select) select = nullptr;
  decltype(&::getsockopt) getsockopt = nullptr;
  decltype(&::setsockopt) setsockopt = nullptr;
  decltype(&::WSAPoll) poll = nullptr;
  decltype(&::recv) recv = nullptr;
  decltype(&::send) send = nullptr;
  decltype(&::closesocket) close = nullptr;
  decltype(&::shutdown) shutdown = nullptr;
  decltype(&::bind) bind = nullptr;
  decltype(&::listen) listen = nullptr;
  decltype(&::getsockname) getsockname = nullptr;
  decltype(&::accept) accept = nullptr;
  decltype(&::getaddrinfo) getaddrinfo = nullptr;
  decltype(&::freeaddrinfo) freeaddrinfo = nullptr;

  bool ready() const { return freeaddrinfo != nullptr; }
};

template <class F>
void bind_entry(HMODULE module, F& entry, const char* name) {
  entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Winsock load_winsock() {
  Winsock ws;
  HMODULE module = LoadLibraryW(L"ws2_32.dll");
  if (module == nullptr) return ws;
  bind_entry(module, ws.startup, "WSAStartup");
  bind_entry(module, ws.last_error, "WSAGetLastError");
  bind_entry(module, ws.socket, "WSASocketW");
  bind_entry(module, ws.ioctl, "ioctlsocket");
  bind_entry(module, ws.connect, "connect");
  bind_entry(module, ws.select, "select");
  bind_entry(module, ws.getsockopt, "getsockopt");
  bind_entry(module, ws.setsockopt, "setsockopt");
  bind_entry(module, ws.poll, "WSAPoll");
  bind_entry(module, ws.recv, "recv");
  bind_entry(module, ws.send, "send");
  bind_entry(module, ws.close, "closesocket");
  bind_entry(module, ws.shutdown, "shutdown");
  bind_entry(module, ws.bind, "bind");
  bind_entry(module, ws.listen, "listen");
  bind_entry(module, ws.getsockname, "getsockname");
  bind_entry(module, ws.accept, "accept");
  bind_entry(module, ws.getaddrinfo, "getaddrinfo");
  bind_entry(module, ws.freeaddrinfo, "freeaddrinfo");
  WSADATA data;
  if (ws.startup == nullptr || ws.startup(MAKEWORD(2, 2), &data) != 0) return Winsock{};
  return ws;
}

const Winsock& winsock() {
  static const Winsock table = load_winsock();
  return table;
}

int wsa_error() { return winsock().ready() ? winsock().last_error() : WSASYSNOTREADY; }

SOCKET native(Handle handle) { return static_cast<SOCKET>(handle); }

std::uint16_t network_order(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

int to_native(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.ip.family == IpAddress::Family::V4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = network_order(address.port);
    std::memcpy(&v4->sin_addr, address.ip.bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = network_order(address.port);
  v6->sin6_scope_id = address.ip.scope_id;
  std::memcpy(&v6->sin6_addr, address.ip.bytes.data(), 16);
  return sizeof(sockaddr_in6);
}

bool from_native(const sockaddr* source, SocketAddress& address) {
  if (source->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(source);
    address.ip.family = IpAddress::Family::V4;
    std::memcpy(address.ip.bytes.data(), &v4->sin_addr, 4);
    address.port = network_order(v4->sin_port);
    return true;
  }
  if (source->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(source);
    address.ip.family = IpAddress::Family::V6;
    std::memcpy(address.ip.bytes.data(), &v6->sin6_addr, 16);
    address.ip.scope_id = v6->sin6_scope_id;
    address.port = network_order(v6->sin6_port);
    return true;
  }
  return false;
}

fd_set set_of(SOCKET socket) {
  fd_set set;
  set.fd_count = 1;
  set.fd_array[0] = socket;
  return set;
}

void set_non_blocking(SOCKET socket) {
  u_long on = 1;
  winsock().ioctl(socket, FIONBIO, &on);
}

int clamp_size(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

base::Result<std::optional<std::size_t>, StreamError> attempt_result(int count) {
  if (count != SOCKET_ERROR) return std::optional<std::size_t>(static_cast<std::size_t>(count));
  int error = wsa_error();
  if (error == WSAEINTR || error == WSAEWOULDBLOCK) return std::optional<std::size_t>();
  return fail(last_error());
}

}  // namespace

StreamError last_error() { return StreamError::system(base::os_error_from_code(wsa_error())); }

Handle open(IpAddress::Family family) {
  const Winsock& ws = winsock();
  if (!ws.ready()) return kInvalid;
  SOCKET socket = ws.socket(family == IpAddress::Family::V4 ? AF_INET : AF_INET6, SOCK_STREAM,
                            IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return kInvalid;
  set_non_blocking(socket);
  return static_cast<Handle>(socket);
}

void close(Handle handle) { winsock().close(native(handle)); }

void shutdown_write(Handle handle) { winsock().shutdown(native(handle), SD_SEND); }

void set_no_delay(Handle handle) {
  BOOL on = TRUE;
  winsock().setsockopt(native(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                       sizeof on);
}

base::Result<bool, StreamError> wait_for(Handle handle, Readiness readiness, Deadline deadline) {
  short events = readiness == Readiness::readable ? POLLRDNORM : POLLWRNORM;
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WSAPOLLFD entry{native(handle), events, 0};
    int ready = winsock().poll(&entry, 1, wait_millis(deadline));
    if (ready > 0) return true;
    if (ready == SOCKET_ERROR && wsa_error() != WSAEINTR) return fail(last_error());
  }
}

base::Result<bool, StreamError> start_connect(Handle handle, const SocketAddress& address) {
  sockaddr_storage storage;
  int length = to_native(address, storage);
  if (winsock().connect(native(handle), reinterpret_cast<sockaddr*>(&storage), length) !=
      SOCKET_ERROR) {
    return true;
  }
  if (wsa_error() != WSAEWOULDBLOCK) return fail(last_error());
  return false;
}

// WSAPoll does not report a refused connection on every Windows version; select does.
base::Result<void, StreamError> finish_connect(Handle handle, Deadline deadline) {
  const Winsock& ws = winsock();
  SOCKET socket = native(handle);
  while (true) {
    if (std::chrono::steady_clock::now() >= deadline) return fail(StreamError::timed_out());
    fd_set writable = set_of(socket);
    fd_set failed = set_of(socket);
    int millis = wait_millis(deadline);
    timeval wait{millis / 1000, (millis % 1000) * 1000};
    int ready = ws.select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) {
      if (wsa_error() == WSAEINTR) continue;
      return fail(last_error());
    }
    if (ready == 0) continue;
    int error = 0;
    int length = sizeof error;
    ws.getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (failed.fd_count > 0 || error != 0) {
      if (error == WSAETIMEDOUT) return fail(StreamError::timed_out());
      int code = error != 0 ? error : WSAECONNREFUSED;
      return fail(StreamError::system(base::os_error_from_code(code)));
    }
    return {};
  }
}

base::Result<std::uint16_t, StreamError> bind_and_listen(Handle handle,
                                                         const SocketAddress& address) {
  const Winsock& ws = winsock();
  SOCKET socket = native(handle);
  sockaddr_storage storage;
  int length = to_native(address, storage);
  if (ws.bind(socket, reinterpret_cast<sockaddr*>(&storage), length) == SOCKET_ERROR ||
      ws.listen(socket, 64) == SOCKET_ERROR) {
    return fail(last_error());
  }
  length = sizeof storage;
  if (ws.getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) == SOCKET_ERROR) {
    return fail(last_error());
  }
  SocketAddress bound;
  from_native(reinterpret_cast<sockaddr*>(&storage), bound);
  return bound.port;
}

base::Result<std::optional<std::size_t>, StreamError> receive(Handle handle, char* data,
                                                              std::size_t size) {
  return attempt_result(winsock().recv(native(handle), data, clamp_size(size), 0));
}

base::Result<std::optional<std::size_t>, StreamError> send(Handle handle, const char* data,
                                                           std::size_t size) {
  return attempt_result(winsock().send(native(handle), data, clamp_size(size), 0));
}

base::Result<std::optional<Handle>, StreamError> accept(Handle listener) {
  SOCKET client = winsock().accept(native(listener), nullptr, nullptr);
  if (client != INVALID_SOCKET) {
    set_non_blocking(client);
    return std::optional<Handle>(static_cast<Handle>(client));
  }
  int error = wsa_error();
  if (error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
    return std::optional<Handle>();
  }
  return fail(last_error());
}

}  // namespace socket_os

namespace {

class SystemResolver final : public Resolver {
 public:
  base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                std::uint16_t port) const override {
    const socket_os::Winsock& ws = socket_os::winsock();
    if (!ws.ready()) return base::fail(base::os_error_from_code(WSASYSNOTREADY).text());
    ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOA* list = nullptr;
    std::string service = std::to_string(port);
    int status = ws.getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (status != 0) return base::fail(base::os_error_from_code(status).text());
    std::vector<SocketAddress> addresses;
    for (ADDRINFOA* entry = list; entry != nullptr; entry = entry->ai_next) {
      SocketAddress address;
      if (socket_os::from_native(entry->ai_addr, address)) addresses.push_back(address);
    }
    ws.freeaddrinfo(list);
    return addresses;
  }
};

}  // namespace

const Resolver& system_resolver() {
  static const SystemResolver resolver;
  return resolver;
}

}  // namespace vistrel::cdp
