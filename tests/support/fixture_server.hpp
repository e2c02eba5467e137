#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed routes with any status, headers (an
// HttpOnly cookie, for instance) and body, and otherwise the files of tests/fixtures/. One
// response per connection ("Connection: close"), each connection on a thread of its own (a
// browser's idle preconnection must not hold up the others); the destructor stops and joins all.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/saturating.hpp"
#include "cdp/socket.hpp"

namespace vistrel::test {

struct FixtureResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class FixtureServer {
 public:
  explicit FixtureServer(std::filesystem::path root = std::filesystem::path(VISTREL_SOURCE_DIR) /
                                                      "tests" / "fixtures")
      : root_(std::move(root)),
        listener_(cdp::TcpListener::bind_loopback(cdp::IpAddress::Family::V4).value()),
        thread_([this] { serve(); }) {}
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;
  ~FixtureServer() {
    stopping_ = true;
    thread_.join();
    for (std::thread& connection : connections_) connection.join();
  }

  // Answers requests for exactly this path (query included, else without it) with `response`.
  void route(std::string path, FixtureResponse response) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(response);
  }
  std::uint16_t port() const { return listener_.port(); }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  // The request lines received so far, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping_) {
      auto stream = listener_.accept(base::deadline_after(50));
      if (!stream) continue;
      connections_.emplace_back(
          [this, connection = std::move(stream).value()]() mutable { answer(connection); });
    }
  }

  // Waits for the request head in short steps, so that stopping the server ends the wait.
  void answer(cdp::TcpStream& stream) {
    std::string request;
    base::Deadline deadline = base::deadline_after(5000);
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (stopping_ || base::is_expired(deadline)) return;
      auto got = stream.read_some(chunk, sizeof chunk, base::deadline_after(50));
      if (!got && got.error().kind == cdp::StreamError::Kind::TimedOut) continue;
      if (!got || *got == 0) return;
      request.append(chunk, *got);
    }
    std::string line = request.substr(0, request.find("\r\n"));
    std::string path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
    write_all(stream, render(respond_to(path)), deadline);
  }

  FixtureResponse respond_to(const std::string& path) const {
    std::string bare = path.substr(0, path.find('?'));
    {
      std::lock_guard lock(mutex_);
      for (const std::string& key : {path, bare}) {
        auto route = routes_.find(key);
        if (route != routes_.end()) return route->second;
      }
    }
    if (bare.find("..") != std::string::npos || bare.size() < 2) return {404, {}, "not found"};
    std::ifstream file(root_ / bare.substr(1), std::ios::binary);
    if (!file) return {404, {}, "not found"};
    std::ostringstream content;
    content << file.rdbuf();
    return {200, {{"Content-Type", content_type(bare)}}, content.str()};
  }

  static std::string content_type(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".js") return "text/javascript";
    if (extension == ".json") return "application/json";
    if (extension == ".css") return "text/css";
    return "application/octet-stream";
  }

  static std::string render(const FixtureResponse& response) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Fixture\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) +
            "\r\nConnection: close\r\n\r\n" + response.body;
    return text;
  }

  static void write_all(cdp::TcpStream& stream, std::string_view bytes, base::Deadline deadline) {
    while (!bytes.empty()) {
      auto written = stream.write_some(bytes.data(), bytes.size(), deadline);
      if (!written || *written == 0) return;
      bytes.remove_prefix(*written);
    }
  }

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::map<std::string, FixtureResponse> routes_;
  std::vector<std::string> requests_;
  std::atomic<bool> stopping_{false};
  cdp::TcpListener listener_;
  std::vector<std::thread> connections_;  // touched by the serving thread only until it ends
  std::thread thread_;
};

}  // namespace vistrel::test
