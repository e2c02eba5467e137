/*
 * Wraps the system's sockets, reached through socket_os, in streams and listeners that each own
 * one handle. Reads, writes and accepts share when_ready, which waits for readiness before every
 * attempt; connecting has its own start and finish steps. The rest chooses the name resolver: the
 * system's, or a replacement held in one process-wide atomic pointer that ScopedResolver sets and
 * later puts back.
 */
#include "cdp/socket.hpp"

#include <atomic>
#include <utility>

#include "cdp/socket_os.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;

// Null means that no replacement is installed. The pointer does not own its target, so a
// replacement must outlive its ScopedResolver and any lookup still using it.
std::atomic<const Resolver*> replacement_resolver{nullptr};

void close_handle(socket_os::Handle& handle) {
  // The handle becomes invalid in the same step that closes it, so a second call does nothing and
  // cannot close a number the system has since given to another socket.
  if (handle != socket_os::kInvalid) socket_os::close(std::exchange(handle, socket_os::kInvalid));
}

// Waits for readiness and repeats the attempt until it gets through: a spurious wake-up or an
// interrupted call waits again for the time left.
template <class T, class Attempt>
base::Result<T, StreamError> when_ready(socket_os::Handle handle, socket_os::Readiness readiness,
                                        Deadline deadline, Attempt attempt) {
  while (true) {
    auto ready = socket_os::wait_for(handle, readiness, deadline);
    if (!ready) return fail(ready.error());
    if (!*ready) return fail(StreamError::timed_out());
    base::Result<std::optional<T>, StreamError> outcome = attempt();
    if (!outcome) return fail(outcome.error());
    // An empty outcome means the attempt did not get through, and the loop waits again. The
    // deadline is absolute, so retries do not extend it: with 500 ms to go and a false wake-up
    // after 200 ms, the next wait has 300 ms.
    if (*outcome) return std::move(**outcome);
  }
}

}  // namespace

TcpStream::TcpStream(TcpStream&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // A self-move must not reach close(), which would drop the connection. Otherwise the old handle
  // is closed first, as overwriting it would leak it.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid_handle);
  }
  return *this;
}

TcpStream::~TcpStream() { close(); }

void TcpStream::close() { close_handle(handle_); }

void TcpStream::shutdown_write() {
  if (handle_ != invalid_handle) socket_os::shutdown_write(handle_);
}

base::Result<TcpStream, StreamError> TcpStream::connect(const SocketAddress& address,
                                                        Deadline deadline) {
  // The stream owns the handle from here on, so every early return below also closes the socket.
  TcpStream stream(socket_os::open(address.ip.family));
  if (!stream.is_open()) return fail(socket_os::last_error());
  auto connected = socket_os::start_connect(stream.handle_, address);
  if (!connected) return fail(connected.error());
  // False means the connection is still pending, and finish_connect waits for its outcome until
  // the deadline.
  if (!*connected) {
    auto finished = socket_os::finish_connect(stream.handle_, deadline);
    if (!finished) return fail(finished.error());
  }
  socket_os::set_no_delay(stream.handle_);
  return stream;
}

base::Result<std::size_t, StreamError> TcpStream::read_some(char* data, std::size_t size,
                                                            Deadline deadline) {
  return when_ready<std::size_t>(handle_, socket_os::Readiness::readable, deadline,
                                 [&] { return socket_os::receive(handle_, data, size); });
}

base::Result<std::size_t, StreamError> TcpStream::write_some(const char* data, std::size_t size,
                                                             Deadline deadline) {
  // The count comes from a single successful send and may be less than size, so a caller with more
  // to write has to call again.
  return when_ready<std::size_t>(handle_, socket_os::Readiness::writable, deadline,
                                 [&] { return socket_os::send(handle_, data, size); });
}

// The source gives up its handle but keeps its port number, so port() on a moved-from listener
// still returns the old value.
TcpListener::TcpListener(TcpListener&& other) noexcept
    : handle_(std::exchange(other.handle_, socket_os::kInvalid)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = std::exchange(other.handle_, socket_os::kInvalid);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() { close_handle(handle_); }

base::Result<TcpListener, StreamError> TcpListener::bind_loopback(IpAddress::Family family,
                                                                  std::uint16_t port) {
  TcpListener listener;
  listener.handle_ = socket_os::open(family);
  if (listener.handle_ == socket_os::kInvalid) return fail(socket_os::last_error());
  SocketAddress address{
      family == IpAddress::Family::V4 ? IpAddress::v4(127, 0, 0, 1) : IpAddress::v6_loopback(),
      port};
  auto bound = socket_os::bind_and_listen(listener.handle_, address);
  if (!bound) return fail(bound.error());
  // The requested port may be 0, so the number is taken from the bound socket, not from the
  // argument.
  listener.port_ = *bound;
  return listener;
}

base::Result<TcpStream, StreamError> TcpListener::accept(Deadline deadline) {
  auto client = when_ready<socket_os::Handle>(handle_, socket_os::Readiness::readable, deadline,
                                              [&] { return socket_os::accept(handle_); });
  if (!client) return fail(client.error());
  socket_os::set_no_delay(*client);
  // From here the returned stream is responsible for closing the accepted handle.
  return TcpStream(*client);
}

namespace {

class SystemResolver final : public Resolver {
 public:
  base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                std::uint16_t port) const override {
    return socket_os::resolve(host, port);
  }
};

}  // namespace

const Resolver& system_resolver() {
  // Built on first use; the language makes this initialization safe when several threads arrive at
  // once.
  static const SystemResolver resolver;
  return resolver;
}

const Resolver& current_resolver() {
  // Loaded once, so the null test and the use see the same pointer even if another thread swaps it
  // in between.
  const Resolver* replacement = replacement_resolver.load();
  return replacement != nullptr ? *replacement : system_resolver();
}

// The earlier pointer is remembered, so replacements can be nested. They must end in reverse
// order, or a destructor would reinstall a resolver whose scope is already over.
ScopedResolver::ScopedResolver(const Resolver& replacement)
    : previous_(replacement_resolver.exchange(&replacement)) {}

ScopedResolver::~ScopedResolver() { replacement_resolver.store(previous_); }

}  // namespace vistrel::cdp
