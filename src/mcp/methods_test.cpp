/*
 * Sends whole JSON-RPC texts through handle_message and compares the compact reply text exactly,
 * so the envelope checks, the method dispatch and the JSON writer are tested together. The fixture
 * builds one server on a fake backend and a snapshot store, and its helpers wrap an expected body
 * in the envelope of id 1. Expected texts list object members in alphabetical order, because the
 * replies come out that way. The last two tests need no server: they check the instructions text
 * and the shape of a tool result.
 */
#include "mcp/methods.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"
#include "json/writer.hpp"
#include "mcp/fake_backend.hpp"
#include "mcp/tool_result.hpp"

namespace vistrel::mcp {
namespace {

class Methods : public ::testing::Test {
 protected:
  // The compact reply to one request with id 1 and the given method and params member.
  std::string reply(const std::string& method, const std::string& params_member = "") {
    // The params text is spliced in right after the method's closing quote, so it has to bring its
    // own leading comma; an empty one leaves the member out, which differs from sending null.
    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":")" + method + "\"" + params_member + "}";
    const auto answer = handle_message(server_, request);
    // "none" can never equal a JSON reply, so a missing reply shows up as a plain mismatch.
    return answer ? json::to_json_text(*answer) : "none";
  }

  static std::string result(const std::string& body) {
    return R"({"id":1,"jsonrpc":"2.0","result":)" + body + "}";
  }
  // The message goes in unescaped, so a caller must pass it as it appears inside the JSON string.
  static std::string error(int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message +
           R"("},"id":1,"jsonrpc":"2.0"})";
  }

  // The server keeps references to the backend and the store, so both must be declared before it:
  // members are built in this order and destroyed in reverse.
  FakeBackend backend_;
  core::SnapshotStore store_ = core::store_new("unused-store");
  McpServer server_{server_config_default(), backend_, store_};
};

// A supported version is echoed, so only that part varies between the cases.
std::string initialize_result(const std::string& version) {
  return R"({"capabilities":{"tools":{"listChanged":false}},"instructions":")" +
         std::string(SERVER_INSTRUCTIONS) + R"(","protocolVersion":")" + version +
         R"(","serverInfo":{"name":"vistrel","version":"0.1.0"}})";
}

// Ping ignores its params whatever their kind. Initialize falls back to 2025-03-26 when the
// version is absent or unknown, such as 2099-01-01, but refuses one that is not a string. Null
// params pass for initialize and are refused for tools/call, which needs a name. Method and tool
// names are case-sensitive.
TEST_F(Methods, AnswerOrRefuseByMethodAndParams) {
  struct Case {
    std::string method;
    std::string params;
    std::string expected;
  };
  // The text contains a parenthesis followed by a quote, which would end a plain raw string, hence
  // the extra delimiter.
  const std::string no_tools_text =
      R"j({"content":[{"text":"(no targets found; try `vistrel_see` with `pid`, `cdp`, `log_paths`, or `storage_dirs`)","type":"text"}]})j";
  const Case cases[] = {
      {"ping", "", result("{}")},
      {"ping", R"(,"params":"x")", result("{}")},
      {"initialize", R"(,"params":null)", result(initialize_result("2025-03-26"))},
      {"initialize", R"(,"params":{"protocolVersion":"2024-11-05","capabilities":{}})",
       result(initialize_result("2024-11-05"))},
      {"initialize", R"(,"params":{"protocolVersion":"2025-06-18"})",
       result(initialize_result("2025-06-18"))},
      {"initialize", R"(,"params":{"protocolVersion":"2099-01-01"})",
       result(initialize_result("2025-03-26"))},
      {"initialize", R"(,"params":{"protocolVersion":5})",
       error(-32602, "`protocolVersion` must be a string")},
      {"initialize", R"(,"params":[])", error(-32602, "`initialize` params must be an object")},
      {"tools/list", R"(,"params":[])", error(-32602, "`tools/list` params must be an object")},
      {"tools/list", R"(,"params":"x")", error(-32602, "`tools/list` params must be an object")},
      {"tools/call", "", error(-32602, "`tools/call` params must be an object")},
      {"tools/call", R"(,"params":null)", error(-32602, "`tools/call` params must be an object")},
      {"tools/call", R"(,"params":{"name":5})",
       error(-32602, "`tools/call` requires string `name`")},
      {"tools/call", R"(,"params":{"name":"vistrel_targets","arguments":[]})",
       error(-32602, "`tools/call` `arguments` must be an object")},
      {"tools/call", R"(,"params":{"name":"vistrel_targets","arguments":null})",
       result(no_tools_text)},
      {"tools/call", R"(,"params":{"name":"vistrel_targets"})", result(no_tools_text)},
      {"tools/call", R"(,"params":{"name":"Vistrel_targets"})",
       error(-32602, "unknown tool `Vistrel_targets`")},
      {"tools/call", R"(,"params":{"name":"vistrel_targets","arguments":{"x":1}})",
       error(-32602, "unknown argument `x`")},
      {"Ping", "", error(-32601, "method not found: `Ping`")},
      {"resources/list", "", error(-32601, "method not found: `resources/list`")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply(c.method, c.params), c.expected) << c.method << c.params;
  }
}

// The fixture is new for this test, so no initialize has reached the server. Null params and an
// unused cursor must both leave the list unchanged.
TEST_F(Methods, ToolsListAnswersAnyObjectBeforeInitialize) {
  const std::string plain = reply("tools/list");
  EXPECT_NE(plain.find(R"("name":"vistrel_diff")"), std::string::npos);
  EXPECT_EQ(reply("tools/list", R"(,"params":null)"), plain);
  EXPECT_EQ(reply("tools/list", R"(,"params":{"cursor":"abc"})"), plain);
}

// Fails when an edit changes the length of the instructions, so the two have to be changed
// together.
TEST(ServerInstructions, Are249Characters) {
  EXPECT_EQ(base::count_chars(SERVER_INSTRUCTIONS), 249u);
}

// A success leaves `isError` out instead of writing it as false.
TEST(ToolResultSerialize, MarksOnlyFailures) {
  EXPECT_EQ(json::to_json_text(tool_result_serialize(tool_result_error("boom"))),
            R"({"content":[{"text":"boom","type":"text"}],"isError":true})");
  EXPECT_EQ(json::to_json_text(tool_result_serialize(tool_result_text("ok"))),
            R"({"content":[{"text":"ok","type":"text"}]})");
}

}  // namespace
}  // namespace vistrel::mcp
