// The native capture's own costs: the UI walk over an in-memory tree of 8000 elements, reading
// a child that writes 100000 lines, and one native capture of this process by pid.

#include <fmt/format.h>

#include <string>

#include "base/os_paths.hpp"
#include "bench/timing.hpp"
#include "core/capture_request.hpp"
#include "model/snapshot.hpp"
#include "native/child_capture.hpp"
#include "native/collector.hpp"
#include "native/uia.hpp"
#include "native/uia_test_tree.hpp"

namespace vistrel::bench {
namespace {

// 2000 named buttons, each below three unnamed panes: every element is visited.
native::testing::FakeUiaTree walk_tree() {
  using native::testing::FakeUiaTree;
  FakeUiaTree tree;
  native::testing::FakeUiaProps pane;
  pane.control_type = 50033;
  for (int i = 0; i < 2000; ++i) {
    std::size_t parent = FakeUiaTree::kRoot;
    for (int level = 0; level < 3; ++level) parent = tree.add(parent, pane);
    tree.add(parent, native::testing::named(50000, fmt::format("Button {}", i)));
  }
  return tree;
}

void walk() {
  auto tree = walk_tree();
  auto root = tree.element(native::testing::FakeUiaTree::kRoot);
  std::size_t nodes = 0;
  double ms = median_ms([&] {
    auto capture = native::walk_uia_window(*root, base::deadline_after(60000));
    nodes = capture.nodes.size();
  });
  fmt::print("UI walk over 8000 in-memory elements: {:.2f} ms ({} nodes; target < 10 ms)\n", ms,
             nodes);
}

void child_lines() {
  std::uint64_t lines = 0;
  double ms = median_ms([&] {
    auto buffer = native::new_run_log_buffer();
    auto child =
        native::spawn_captured_child("sh", {"-c", "seq 1 100000"}, nullptr, nullptr, buffer);
    if (!child) return;
    (void)native::wait_captured_child(*child);
    lines = buffer->entries().total;
  });
  fmt::print(
      "child writing 100000 lines, spawn to readers joined: {:.2f} ms ({} lines; target "
      "< 300 ms)\n",
      ms, lines);
}

void capture_self() {
  std::size_t sockets = 0;
  std::string failure;
  double ms = median_ms([&] {
    model::Snapshot snapshot = model::snapshot_new(model::TargetMeta{});
    core::CaptureRequest request;
    native::NativeCollector collector(native::NativeCaptureTarget::of_pid(base::process_id()));
    auto collected = collector.collect(request, snapshot);
    if (!collected) failure = collected.error().text();
    sockets = snapshot.network.sockets.size();
  });
  fmt::print("native capture of this process by pid: {:.2f} ms ({} sockets{}; target < 50 ms)\n",
             ms, sockets, failure.empty() ? "" : ", failed: " + failure);
}

}  // namespace
}  // namespace vistrel::bench

int main() {
  vistrel::bench::walk();
  vistrel::bench::child_lines();
  vistrel::bench::capture_self();
  return 0;
}
