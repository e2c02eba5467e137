#pragma once

// A scripted TCP peer on a loopback port for the transport tests and benchmarks: each accepted
// connection runs the script on the peer's own thread (bytes, delays, half-close, silence).
// Every wait is bounded, so a broken client cannot hang a test; the destructor joins.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/saturating.hpp"
#include "cdp/socket.hpp"

namespace vistrel::test {

inline constexpr std::uint64_t PEER_WAIT_MS = 10000;

class PeerIo {
 public:
  explicit PeerIo(cdp::TcpStream stream) : stream_(std::move(stream)) {}

  void send(std::string_view bytes) {
    base::Deadline deadline = base::deadline_after(PEER_WAIT_MS);
    while (!bytes.empty()) {
      auto written = stream_.write_some(bytes.data(), bytes.size(), deadline);
      if (!written || *written == 0) return;
      bytes.remove_prefix(*written);
    }
  }
  // Reads until the buffered bytes contain the marker; returns everything up to and including
  // it (or all that came when the client closed first).
  std::string read_until(std::string_view marker) {
    while (buffer_.find(marker) == std::string::npos && read_more()) {
    }
    std::size_t end = buffer_.find(marker);
    std::size_t taken = end == std::string::npos ? buffer_.size() : end + marker.size();
    std::string head = buffer_.substr(0, taken);
    buffer_.erase(0, taken);
    return head;
  }
  std::string read_request() { return read_until("\r\n\r\n"); }
  std::string read_exact(std::size_t count) {
    while (buffer_.size() < count && read_more()) {
    }
    std::string head = buffer_.substr(0, count);
    buffer_.erase(0, head.size());
    return head;
  }
  // Everything the client sends until it closes (bounded by the peer's wait).
  std::string read_to_end() {
    while (read_more()) {
    }
    return std::exchange(buffer_, {});
  }
  // Whether bytes are buffered or arrive within `time`.
  bool bytes_within(std::chrono::milliseconds time) {
    if (!buffer_.empty()) return true;
    char chunk[65536];
    auto got = stream_.read_some(chunk, sizeof chunk,
                                 base::deadline_after(static_cast<std::uint64_t>(time.count())));
    if (!got || *got == 0) return false;
    buffer_.append(chunk, *got);
    return true;
  }
  void half_close() { stream_.shutdown_write(); }
  void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

 private:
  bool read_more() {
    char chunk[65536];
    auto got = stream_.read_some(chunk, sizeof chunk, base::deadline_after(PEER_WAIT_MS));
    if (!got || *got == 0) return false;
    buffer_.append(chunk, *got);
    return true;
  }

  cdp::TcpStream stream_;
  std::string buffer_;
};

class FakePeer {
 public:
  using Script = std::function<void(PeerIo&, int connection)>;

  explicit FakePeer(Script script, int connections = 1,
                    cdp::IpAddress::Family family = cdp::IpAddress::Family::V4)
      : listener_(cdp::TcpListener::bind_loopback(family).value()),
        thread_([this, script = std::move(script), connections] { run(script, connections); }) {}
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;
  ~FakePeer() { thread_.join(); }

  std::uint16_t port() const { return listener_.port(); }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

 private:
  void run(const Script& script, int connections) {
    for (int index = 0; index < connections; ++index) {
      auto stream = listener_.accept(base::deadline_after(PEER_WAIT_MS));
      if (!stream) return;
      PeerIo io(std::move(stream).value());
      script(io, index);
    }
  }

  cdp::TcpListener listener_;
  std::thread thread_;
};

}  // namespace vistrel::test
