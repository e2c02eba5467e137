/*
 * Runs the complete server over in-memory streams and compares every byte it writes. serve_text
 * gives each input its own backend, store and sink, and returns the output together with the way
 * the run ended. The table covers id kinds, framing, envelope faults and unreadable messages, all
 * of which must leave the run successful. The other tests cover the configured size limit and the
 * stream failures that do end the run.
 */
#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mcp/fake_backend.hpp"
#include "mcp/memory_stream.hpp"

namespace vistrel::mcp {
namespace {

// An id of a refused kind is not echoed; the reply carries null instead.
const std::string kInvalidId =
    R"({"error":{"code":-32600,"message":"JSON-RPC `id` must be a string or integer"},"id":null,"jsonrpc":"2.0"})";

// `id` is spliced in as raw JSON, so 5 and null are passed as they stand, and a string id would
// need its own quotes. The message must already be escaped.
std::string error_body(std::int64_t code, const std::string& message, const std::string& id) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message +
         R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})";
}

std::string error_line(std::int64_t code, const std::string& message, const std::string& id) {
  return error_body(code, message, id) + "\n";
}

// The length counts the bytes of the body alone, and no newline follows it: the 36-byte ping reply
// gets "Content-Length: 36".
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The raw string keeps the backslashes, because the quotes around 2.0 are escaped in the reply.
const std::string kNoJsonRpc = R"(`jsonrpc` must be \"2.0\")";

struct Served {
  std::string output;
  ServeResult result;
};

Served serve_text(const std::string& input, ServerConfig config = server_config_default()) {
  FakeBackend backend;
  const core::SnapshotStore store = core::store_new("unused-store");
  MemorySource source(input, 4096);
  MemorySink sink;
  // serve returns only when the input ends or a stream fails, so the sink holds the whole output
  // by the time it is copied.
  ServeResult result = serve(source, sink, backend, store, std::move(config));
  return {sink.data(), std::move(result)};
}

TEST(Serve, AnswersEveryMessageInItsFramingUntilTheInputEnds) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // "X: " and 4094 letters make a header line of 4097 bytes, one more than the 4096 that the
  // refusal names.
  const std::string too_long_header =
      "Content-Length: 2\r\nX: " + std::string(4094, 'a') + "\r\n\r\n{}";
  // Several cases go on after a refusal: the overlong line is answered, then the `{}` behind it is
  // read as a message of its own and fails the `jsonrpc` check. After the overlong header the
  // first reply is framed by length and the second by a newline, since each follows its own
  // message. Positions count from 1 in parse errors, so after a 40-byte request and a space the
  // stray x is at column 42, but from 0 in UTF-8 errors, where the bad byte after the quote has
  // index 1.
  const Case cases[] = {
      {"no input", "", ""},
      {"string id",
       R"({"jsonrpc":"2.0","id":"abc","method":"ping"})"
       "\n",
       R"({"id":"abc","jsonrpc":"2.0","result":{}})"
       "\n"},
      {"negative id", R"({"jsonrpc":"2.0","id":-3,"method":"ping"})",
       R"({"id":-3,"jsonrpc":"2.0","result":{}})"
       "\n"},
      {"content-length framing",
       "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}",
       "Content-Length: 36\r\n\r\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", kInvalidId + "\n"},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidId + "\n"},
      {"id past 64 bits", R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})",
       kInvalidId + "\n"},
      {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", kInvalidId + "\n"},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", kInvalidId + "\n"},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       error_line(-32600, "JSON-RPC request must be a JSON object", "null")},
      {"missing jsonrpc", R"({"id":5,"method":"ping"})", error_line(-32600, kNoJsonRpc, "5")},
      {"numeric jsonrpc", R"({"jsonrpc":2,"id":5,"method":"ping"})",
       error_line(-32600, kNoJsonRpc, "5")},
      {"other jsonrpc", R"({"jsonrpc":"1.0","id":5,"method":"ping"})",
       error_line(-32600, kNoJsonRpc, "5")},
      {"client response", R"({"jsonrpc":"2.0","id":7,"result":{}})",
       error_line(-32600, "`method` must be a string", "7")},
      {"notifications get no reply",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n"
       R"({"jsonrpc":"2.0","method":"initialize","params":5})"
       "\n"
       R"({"jsonrpc":"2.0","method":"nope"})",
       ""},
      {"faulty notification", R"({"method":"x"})", error_line(-32600, kNoJsonRpc, "null")},
      {"trailing characters", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
       error_line(-32700, "parse error: trailing characters at line 1 column 42", "null")},
      {"not JSON", "hello",
       error_line(-32700, "parse error: expected value at line 1 column 1", "null")},
      {"too deep", std::string(200, '['),
       error_line(-32700, "parse error: recursion limit exceeded at line 1 column 128", "null")},
      {"too long line", std::string(1048577, ' ') + "x\n{}",
       error_line(-32600, "message exceeds maximum size of 1048576 bytes", "null") +
           error_line(-32600, kNoJsonRpc, "null")},
      {"too long header line", too_long_header,
       framed(error_body(-32600, "message exceeds maximum size of 4096 bytes", "null")) +
           error_line(-32600, kNoJsonRpc, "null")},
      {"header fault", "Content-Length: x\r\n\r\n",
       framed(error_body(-32600, "invalid Content-Length `x`", "null"))},
      {"invalid UTF-8", "\"\xff\"",
       error_line(-32700, "invalid UTF-8 payload: invalid utf-8 sequence of 1 bytes from index 1",
                  "null")},
  };
  for (const Case& c : cases) {
    const Served served = serve_text(c.input);
    // Bad messages are answered, not treated as failures, so each run must still end in success.
    EXPECT_TRUE(served.result) << c.name;
    EXPECT_EQ(served.output, c.expected) << c.name;
  }
}

// Both ends of the clamp are seen through the limit named in the reply: a configured 0 acts as 1,
// so the two bytes of `{}` are already too many, and UINT64_MAX acts as the cap, so one byte more
// than the cap is refused.
TEST(Serve, MessageLimitIsAtLeastOneAndAtMostTheCap) {
  ServerConfig zero = server_config_default();
  zero.max_message_bytes = 0;
  EXPECT_EQ(serve_text("{}", zero).output,
            error_line(-32600, "message exceeds maximum size of 1 bytes", "null"));
  ServerConfig huge = server_config_default();
  huge.max_message_bytes = UINT64_MAX;
  EXPECT_EQ(serve_text(std::string(MAX_MESSAGE_BYTES_CAP + 1, ' '), huge).output,
            error_line(-32600, "message exceeds maximum size of 8388608 bytes", "null"));
}

// A read error and a write error each end the run with the system's message and code, in contrast
// to malformed messages.
TEST(Serve, StreamFailuresEndTheServer) {
  FakeBackend backend;
  const core::SnapshotStore store = core::store_new("unused-store");

  MemorySource broken_input(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                            "\n");
  // The error comes only after the text has been read, so the ping before it must still be
  // answered.
  broken_input.fail_at_end(base::OsError{5, "Input/output error"});
  MemorySink sink;
  ServeResult read_failure = serve(broken_input, sink, backend, store);
  ASSERT_FALSE(read_failure);
  EXPECT_EQ(read_failure.error().text(), "I/O error: Input/output error (os error 5)");
  // The reply written before the failure stays in the output.
  EXPECT_EQ(sink.data(), R"({"id":1,"jsonrpc":"2.0","result":{}})"
                         "\n");

  MemorySource input(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                     "\n{}\n");
  MemorySink closed;
  // Write 0 is the first one, so the reply to the ping already fails and ends the run with input
  // still left.
  closed.fail_from_write(0, base::OsError{32, "Broken pipe"});
  ServeResult write_failure = serve(input, closed, backend, store);
  ASSERT_FALSE(write_failure);
  EXPECT_EQ(write_failure.error().text(), "I/O error: Broken pipe (os error 32)");
}

}  // namespace
}  // namespace vistrel::mcp
