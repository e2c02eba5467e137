// The MCP server over in-memory streams: 1000 sequential ping requests answered by one server
// run, and one tools/list request (the catalogue built, serialised and framed).

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "bench/timing.hpp"
#include "core/store.hpp"
#include "mcp/fake_backend.hpp"
#include "mcp/memory_stream.hpp"
#include "mcp/server.hpp"

namespace vistrel::bench {
namespace {

// Serves `input` to the end; aborts unless the replies fill `expected_bytes`.
void serve_all(const std::string& input, std::size_t min_output_bytes) {
  mcp::FakeBackend backend;
  const core::SnapshotStore store = core::store_new("unused-store");
  mcp::MemorySource source(input);
  mcp::MemorySink sink;
  if (!mcp::serve(source, sink, backend, store) || sink.data().size() < min_output_bytes) {
    std::abort();
  }
}

void bench_pings() {
  std::string input;
  for (int id = 1; id <= 1000; ++id) {
    input += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", id) + "\n";
  }
  const std::size_t reply_bytes =
      1000 * std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})").size();
  report_ms("1000 sequential ping requests, one server run",
            median_ms([&] { serve_all(input, reply_bytes); }), 100);
}

void bench_tools_list() {
  const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                            "\n";
  report_ms("tools/list, one request", median_ms([&] { serve_all(input, 4000); }), 1);
}

}  // namespace
}  // namespace vistrel::bench

int main() {
  vistrel::bench::bench_pings();
  vistrel::bench::bench_tools_list();
  return 0;
}
