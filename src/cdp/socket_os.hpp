#pragma once

// The operating system's half of TcpStream and TcpListener, defined once per system
// (socket_posix.cpp, socket_win32.cpp); socket.cpp builds the waiting and retrying on it.
// Internal to cdp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cdp/byte_stream.hpp"
#include "cdp/ip_address.hpp"

namespace vistrel::cdp::socket_os {

using Handle = std::intptr_t;
inline constexpr Handle kInvalid = -1;

enum class Readiness { readable, writable };

// The failure of the calling thread's last socket call.
StreamError last_error();

// A non-blocking TCP socket that child processes do not inherit, or kInvalid (see last_error).
Handle open(IpAddress::Family family);
void close(Handle handle);
void shutdown_write(Handle handle);
// Switches Nagle's algorithm off; a failure to do so is ignored.
void set_no_delay(Handle handle);

// true when ready, false when the deadline came first; interrupted waits are repeated.
base::Result<bool, StreamError> wait_for(Handle handle, Readiness readiness, Deadline deadline);

// true when the connection is made at once, false when it is pending.
base::Result<bool, StreamError> start_connect(Handle handle, const SocketAddress& address);
// Waits for a pending connection; one still pending at the deadline is `TimedOut`.
base::Result<void, StreamError> finish_connect(Handle handle, Deadline deadline);

// Binds the address (port 0: any free one), listens and yields the port bound.
base::Result<std::uint16_t, StreamError> bind_and_listen(Handle handle,
                                                         const SocketAddress& address);

// One non-blocking call each: nullopt when it would block or was interrupted (wait, try again).
base::Result<std::optional<std::size_t>, StreamError> receive(Handle handle, char* data,
                                                              std::size_t size);
base::Result<std::optional<std::size_t>, StreamError> send(Handle handle, const char* data,
                                                           std::size_t size);
// The accepted socket, non-blocking like the listener.
base::Result<std::optional<Handle>, StreamError> accept(Handle listener);

// The system's name resolver: blocks, has no time-out of its own; the error is the system's text.
base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                              std::uint16_t port);

}  // namespace vistrel::cdp::socket_os
