#pragma once

// Blocking TCP against absolute deadlines. Every read and write first waits for readiness for
// the time left (at least 1 ms), so a silent peer costs no more than the deadline; interrupted
// calls are repeated, nothing else is. Writes never raise SIGPIPE. A stream belongs to one
// thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "base/result.hpp"
#include "cdp/byte_stream.hpp"
#include "cdp/ip_address.hpp"

namespace vistrel::cdp {

class TcpStream final : public ByteStream {
 public:
  TcpStream() = default;
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream() override;

  // Connects within the deadline and switches Nagle's algorithm off (a failure to do so is
  // ignored). A connection still pending at the deadline is `TimedOut`.
  static base::Result<TcpStream, StreamError> connect(const SocketAddress& address,
                                                      Deadline deadline);

  base::Result<std::size_t, StreamError> read_some(char* data, std::size_t size,
                                                   Deadline deadline) override;
  base::Result<std::size_t, StreamError> write_some(const char* data, std::size_t size,
                                                    Deadline deadline) override;

  // Sends FIN; reads stay possible.
  void shutdown_write();
  bool is_open() const { return handle_ != invalid_handle; }
  void close();

 private:
  friend class TcpListener;
  static constexpr std::intptr_t invalid_handle = -1;
  explicit TcpStream(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_ = invalid_handle;
};

// A listening socket on a loopback address, for peers inside tests and fixtures.
class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // Binds 127.0.0.1 (or ::1) on the port, 0 for any free one.
  static base::Result<TcpListener, StreamError> bind_loopback(IpAddress::Family family,
                                                              std::uint16_t port = 0);
  std::uint16_t port() const { return port_; }
  // Waits for one connection until the deadline (`TimedOut` when none came).
  base::Result<TcpStream, StreamError> accept(Deadline deadline);

 private:
  std::intptr_t handle_ = -1;
  std::uint16_t port_ = 0;
};

// Host and port to socket addresses, in the resolver's order. The error is the system's text.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual base::Result<std::vector<SocketAddress>, std::string> resolve(
      const std::string& host, std::uint16_t port) const = 0;
};

// The operating system's name resolver; blocks, has no time-out of its own.
const Resolver& system_resolver();
// The resolver in use: the system's, unless a ScopedResolver replaces it.
const Resolver& current_resolver();

// Replaces the resolver in use while it lives (tests). Install it before any thread resolves.
class ScopedResolver {
 public:
  explicit ScopedResolver(const Resolver& replacement);
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;
  ~ScopedResolver();

 private:
  const Resolver* previous_;
};

}  // namespace vistrel::cdp
