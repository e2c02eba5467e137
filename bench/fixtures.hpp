/*
 * Builds one fixed model::Snapshot in memory, without a clock, random numbers or input, so
 * repeated builds give equal contents. Each record builder works from its index alone, and
 * remainders of that index decide which optional fields are filled and which values recur.
 * full_cap_snapshot drives the builders up to the limits set by the model and adds the target and
 * the warning. Changing a remainder or a text therefore changes the size and mix of the document
 * being measured.
 */
#pragma once

// A snapshot filled to every section cap, with text that looks like a real capture: the
// workload the benchmarks measure.

#include <fmt/format.h>

#include <string>

#include "model/snapshot.hpp"

namespace vistrel::bench {

inline model::TargetMeta full_cap_target() {
  model::TargetMeta target;
  target.label = "Orders \u2014 Example Shop";
  target.kind = model::TargetKind::cdp_native;
  target.pid = 4242;
  target.exe = "C:\\Program Files\\Example\\shop.exe";
  target.url = "https://shop.example.com/orders?page=2&sort=desc";
  target.title = "Orders \u2014 Example Shop";
  target.viewport = {{1920, 1080}};
  // Names the node with index 16, since ids start at e1. That node also carries the "focused"
  // state, as 16 is divisible by 4.
  target.focus_ref = "e17";
  target.memory_bytes = 314572800;
  target.extra = {{"cdp_port", "9222"}, {"children", "5"}};
  return target;
}

inline model::UiNode full_cap_node(std::size_t i) {
  static constexpr const char* roles[] = {"button", "link", "input", "heading", "menuitem"};
  model::UiNode node;
  node.id = fmt::format("e{}", i + 1);
  node.role = roles[i % 5];
  // The quotes need escaping in JSON and the dash is multi-byte UTF-8, so names are not plain
  // ASCII runs.
  node.name = fmt::format("Order #{} \u2014 \"Widget\" x{}", 10000 + i, i % 7);
  // Value, states and bounds follow separate remainders, so nodes differ in shape: index 12 has
  // all three, index 1 has none.
  if (i % 3 == 0) node.value = fmt::format("value {}\twith tab", i);
  if (i % 4 == 0) node.states = {"focused", "expanded"};
  node.depth = static_cast<std::uint16_t>(i % 16);
  if (i % 2 == 0) {
    // The cast comes before the subtraction to keep it signed: index 0 gives x = -8, where an
    // unsigned value would wrap.
    node.bounds = {
        {static_cast<std::int32_t>(i % 1900) - 8, static_cast<std::int32_t>(i % 1000), 120, 32}};
  }
  return node;
}

inline model::LogEntry full_cap_log(std::size_t i) {
  model::LogEntry entry;
  // Index 75 gives 12:01:15.075. Minutes wrap at 60, so the hour stays 12 and the text keeps its
  // width.
  entry.timestamp = fmt::format("12:{:02}:{:02}.{:03}", i / 60 % 60, i % 60, i % 1000);
  entry.level = static_cast<model::LogLevel>(i % 4);
  entry.source = "console";
  entry.message = fmt::format("fetch /api/orders/{} returned {} items in {} ms; cache=\"warm\"", i,
                              i % 50, i * 3 % 997);
  if (i % 2 == 1) entry.location = fmt::format("https://shop.example.com/app.js:{}:{}", i, 17);
  return entry;
}

inline model::NetRequest full_cap_request(std::size_t i) {
  model::NetRequest request;
  request.method = i % 5 == 0 ? "POST" : "GET";
  request.url = fmt::format("https://shop.example.com/api/orders/{}?expand=items&token=abc", i);
  // Multiples of 10 are also multiples of 5, so every failed request is a POST: index 5 is a POST
  // with 200, index 10 a POST with 404 and an error text.
  request.status = static_cast<std::uint16_t>(i % 10 == 0 ? 404 : 200);
  request.duration_ms = i * 7 % 1500;
  request.bytes = 1024 + i * 31;
  request.failed = i % 10 == 0;
  if (request.failed) request.error = "Not Found";
  // The widths in the request id are minimums: index 1 gives 9e3779b1-0001, while larger products
  // can take more than eight digits.
  request.headers = {{"Accept", "application/json"},
                     {"Cache-Control", "no-cache"},
                     {"Content-Type", "application/json; charset=utf-8"},
                     {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"},
                     {"x-request-id", fmt::format("{:08x}-{:04x}", i * 2654435761u, i)}};
  if (i % 4 == 0) request.body_preview = fmt::format("{{\"id\":{},\"items\":[1,2,3]}}", i);
  return request;
}

inline model::SocketEntry full_cap_socket(std::size_t i) {
  model::SocketEntry socket;
  socket.proto = i % 3 == 0 ? "udp" : (i % 3 == 1 ? "tcp" : "tcp6");
  // UDP entries are BOUND; the others alternate by parity. Index 4 is a listening tcp socket
  // without a remote end, index 7 an established one with it.
  socket.state = i % 3 == 0 ? "BOUND" : (i % 2 == 0 ? "LISTEN" : "ESTABLISHED");
  socket.local =
      i % 3 == 2 ? fmt::format("[::1]:{}", 40000 + i) : fmt::format("127.0.0.1:{}", 40000 + i);
  if (socket.state == "ESTABLISHED") socket.remote = fmt::format("93.184.216.34:{}", 443);
  // Six pids from 4242 to 4247: the target's own and five more, in line with its "children" entry.
  socket.pid = 4242 + static_cast<std::uint32_t>(i % 6);
  return socket;
}

inline model::StorageItem full_cap_item(std::size_t i) {
  model::StorageItem item;
  item.kind = static_cast<model::StorageKind>(i % 7);
  if (item.kind != model::StorageKind::cookie) item.scope = "https://shop.example.com";
  item.key = fmt::format("cart.item.{}", i);
  // The value is itself JSON text, with a literal backslash before each u00e9, so writing it
  // escapes both quotes and backslashes.
  item.value =
      fmt::format("{{\"sku\":\"W-{}\",\"qty\":{},\"note\":\"\\u00e9t\\u00e9\"}}", i, i % 9);
  if (item.kind == model::StorageKind::cookie) item.flags = {"HttpOnly", "Secure", "path=/"};
  return item;
}

inline model::Snapshot full_cap_snapshot() {
  model::Snapshot snapshot;
  snapshot.captured_at = "2026-12-21T07:00:00Z";
  snapshot.target = full_cap_target();
  for (std::size_t i = 0; i < model::MAX_UI_NODES; ++i)
    snapshot.ui.nodes.push_back(full_cap_node(i));
  // A fixed total that does not follow MAX_UI_NODES; with the flag below it presents the node list
  // as cut short.
  snapshot.ui.total_count = 2417;
  snapshot.ui.truncated = true;
  for (std::size_t i = 0; i < model::MAX_LOG_ENTRIES; ++i)
    snapshot.logs.entries.push_back(full_cap_log(i));
  for (std::size_t i = 0; i < model::MAX_NET_REQUESTS; ++i)
    snapshot.network.requests.push_back(full_cap_request(i));
  for (std::size_t i = 0; i < model::MAX_SOCKETS; ++i)
    snapshot.network.sockets.push_back(full_cap_socket(i));
  for (std::size_t i = 0; i < model::MAX_STORAGE_ITEMS; ++i)
    snapshot.storage.items.push_back(full_cap_item(i));
  snapshot.warnings = {"native UIA capture skipped: unsupported"};
  return snapshot;
}

}  // namespace vistrel::bench
