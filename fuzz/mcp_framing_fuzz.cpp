// Feeds arbitrary bytes to the MCP server over an in-memory stream: the first byte picks the
// size of the chunks the input arrives in, the second the message limit. The server must end
// with success (the stream never fails), and what it wrote must read back, message by message,
// as framed JSON-RPC replies.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "mcp/fake_backend.hpp"
#include "mcp/framing.hpp"
#include "mcp/memory_stream.hpp"
#include "mcp/server.hpp"

namespace {

using namespace vistrel;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_reply(const std::string& text) {
  auto reply = json::parse_value(text);
  require(reply.has_value() && reply->is_object());
  const json::Value* version = reply->find("jsonrpc");
  require(version && version->as_string() && *version->as_string() == "2.0");
  require((reply->find("result") != nullptr) != (reply->find("error") != nullptr));
  require(reply->find("id") != nullptr);
}

void check_output(const std::string& output) {
  mcp::MemorySource source(output);
  mcp::BufferedReader reader(source);
  while (true) {
    mcp::ReadOutcome read = mcp::read_message(reader, mcp::MAX_MESSAGE_BYTES_CAP);
    if (std::holds_alternative<mcp::outcome::Eof>(read)) return;
    const auto* message = std::get_if<mcp::outcome::Message>(&read);
    require(message != nullptr);
    check_reply(message->text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = data[0] % 64 + 1;
  mcp::ServerConfig config = mcp::server_config_default();
  if (data[1] != 0) config.max_message_bytes = std::uint64_t{data[1]} * 16;

  mcp::FakeBackend backend;
  // A root below a file: saving fails instead of writing files for every input.
  const core::SnapshotStore store = core::store_new("/dev/null/vistrel-fuzz-store");
  mcp::MemorySource input(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), chunk);
  mcp::MemorySink output;
  require(mcp::serve(input, output, backend, store, config).has_value());
  check_output(output.data());
  return 0;
}
