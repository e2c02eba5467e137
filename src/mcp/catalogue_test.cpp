/*
 * Pins the tool catalogue from three sides. One test sends a tools/list request through the server
 * and compares the whole reply with a text written out below; one checks each description's length
 * and that a serialized definition parses back to the same value; one compares the schemas'
 * property names with the argument lists. The last two walk the definitions by index, so their
 * tables must keep the catalogue's order.
 */
#include "mcp/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "mcp/fake_backend.hpp"
#include "mcp/server.hpp"
#include "mcp/tool_names.hpp"

namespace vistrel::mcp {
namespace {

// Only the oneOf member, without enclosing braces, so that it can be placed after the description
// of either sections property. Inside each choice the keys are sorted too, which puts "items"
// before "type".
const std::string kSections =
    R"("oneOf":[{"type":"string"},{"items":{"type":"string"},"type":"array"}])";

// Gives the whole properties object of a capture tool as text, with the names in alphabetical
// order and not in the order the builder adds them. The diff and save entries sit at their sorted
// places, after cdp and after redact. Each brings its own trailing comma, so replacing it by an
// empty string still leaves valid JSON.
std::string capture_properties(bool with_diff_and_save) {
  // Starts from a std::string because the conditional pieces are plain character pointers, and two
  // of those cannot be joined with +.
  return std::string(
             R"({"allow_remote_cdp":{"default":false,"description":"Explicit opt-in to connect to non-loopback CDP endpoints.","type":"boolean"},)"
             R"("budget":{"default":12000,"description":"Character budget for compact `.vistrel.txt` output.","minimum":1,"type":"integer"},)"
             R"("cdp":{"description":"Explicit CDP endpoint (`port`, `host:port`, `http://...`, or `ws://...`).","type":"string"},)") +
         (with_diff_and_save
              ? R"("diff":{"default":false,"description":"Compare against the latest saved snapshot for the same target (saving baseline/latest).","type":"boolean"},)"
              : "") +
         R"("full":{"default":false,"description":"Disable character budget truncation.","type":"boolean"},)"
         R"("include_bodies":{"default":false,"description":"Include truncated network response body previews.","type":"boolean"},)"
         R"("json":{"default":false,"description":"Return JSON output instead of compact text.","type":"boolean"},)"
         R"("log_paths":{"description":"Local log file paths to tail into `[logs]`.","items":{"type":"string"},"type":"array"},)"
         R"("pid":{"description":"Explicit native process ID.","minimum":1,"type":"integer"},)"
         R"("redact":{"default":true,"description":"Redact secrets (tokens, cookies, API keys, JWTs). ON by default.","type":"boolean"},)" +
         (with_diff_and_save
              ? R"("save":{"default":false,"description":"Also persist the captured snapshot to the local snapshot store.","type":"boolean"},)"
              : "") +
         R"("sections":{"description":"Sections to capture (`ui,logs,network,storage` or `all`).",)" +
         kSections + "}," +
         R"("storage_dirs":{"description":"Local app storage directories to inspect read-only into `[storage]`.","items":{"type":"string"},"type":"array"},)"
         R"("target":{"description":"Target selector: window title substring, `cdp:<query>`, target ID, or executable name.","type":"string"},)"
         R"("timeout_ms":{"default":5000,"description":"Per-collector timeout in milliseconds.","maximum":300000,"minimum":1,"type":"integer"},)"
         R"("watch_ms":{"default":0,"description":"Milliseconds to collect live console/network events.","maximum":300000,"minimum":0,"type":"integer"}})";
}

// Written by hand from the catalogue's tables, not from the code.
std::string expected_tools_list_reply() {
  // The id of 1 has to match the request in the test below. Tools appear in catalogue order, while
  // the keys inside each object are sorted, so "description" comes first and "name" last. Only the
  // diff tool has a "required" list, which falls between "properties" and "type".
  return std::string(R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)") +
         R"({"description":"List discoverable running app targets (CDP web/Electron/WebView2 targets and native desktop windows), excluding ADR-006 protected proxy processes.",)"
         R"("inputSchema":{"additionalProperties":false,"properties":{"cdp_ports":{"description":"Optional extra loopback CDP ports to probe.","items":{"maximum":65535,"minimum":1,"type":"integer"},"type":"array"},)"
         R"("format":{"default":"text","description":"Output format (`text` or `json`).","enum":["text","json"],"type":"string"},)"
         R"("redact":{"default":true,"description":"Redact secrets in the listed URLs and titles, as in captures. ON by default.","type":"boolean"}},"type":"object"},"name":"vistrel_targets"},)"
         R"({"description":"Capture a running app's whole state (UI tree, logs, network, storage) as compact, character-budgeted text (or JSON / diff against the latest saved snapshot). Secret redaction is ON by default.",)"
         R"("inputSchema":{"additionalProperties":false,"properties":)" +
         capture_properties(true) + R"(,"type":"object"},"name":"vistrel_see"},)" +
         R"({"description":"Capture a running app's state, persist `.json` and `.txt` snapshots in the local snapshot store, and return the saved paths plus a compact 1-line summary. Secret redaction is ON by default.",)"
         R"("inputSchema":{"additionalProperties":false,"properties":)" +
         capture_properties(false) + R"(,"type":"object"},"name":"vistrel_capture"},)" +
         R"({"description":"Compare two saved snapshots (by snapshot ID or `.json`/`.txt` file path) and return `unchanged` or concise `+`/`-`/`~` deltas.",)"
         R"("inputSchema":{"additionalProperties":false,"properties":{)"
         R"("budget":{"description":"Optional character budget for rendered diff output.","minimum":1,"type":"integer"},)"
         R"("full":{"default":false,"description":"Disable diff character budget truncation.","type":"boolean"},)"
         R"("json":{"default":false,"description":"Return structured JSON diff instead of compact text.","type":"boolean"},)"
         R"("new":{"description":"Newer snapshot ID or path to a saved `.json`/`.txt` snapshot.","type":"string"},)"
         R"("old":{"description":"Baseline snapshot ID or path to a saved `.json`/`.txt` snapshot.","type":"string"},)"
         R"("sections":{"description":"Sections to compare (e.g. \"ui,logs\" or [\"ui\", \"storage\"]). Defaults to all.",)" +
         kSections + R"(}},"required":["old","new"],"type":"object"},"name":"vistrel_diff"}]}})";
}

// Goes through handle_message and not straight to tool_definitions, so the dispatch of the method
// and the reply envelope are compared as well.
TEST(ToolCatalogue, ListIsExactlyTheFourToolsOnTheWire) {
  FakeBackend backend;
  const core::SnapshotStore store = core::store_new("unused-store");
  const McpServer server{server_config_default(), backend, store};
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  const auto first = handle_message(server, request);
  // The same request again, to show that answering once leaves nothing behind that alters the next
  // answer.
  const auto second = handle_message(server, request);
  // Must be an assertion that stops the test, because the lines below dereference both replies.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(json::to_json_text(*first), expected_tools_list_reply());
  EXPECT_EQ(json::to_json_text(*second), json::to_json_text(*first));
}

TEST(ToolCatalogue, DescriptionsHaveTheirLengthsAndReadBackUnchanged) {
  const auto tools = tool_definitions();
  // Stops the test on any other count, since the loop indexes the four lengths by tool and a fifth
  // tool would read past their end.
  ASSERT_EQ(tools.size(), 4u);
  // In catalogue order: targets, see, capture, diff. Rewording a description means updating its
  // number here as well as the expected reply above.
  const std::size_t lengths[] = {146, 192, 189, 126};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(base::count_chars(tools[i].description), lengths[i]) << tools[i].name;
    const std::string wire = json::to_json_text(tool_definition_serialize(tools[i]));
    // Compares parsed values, not texts, so it shows that nothing is lost in writing. The quotes
    // in the diff tool's sections description, as in "ui,logs", have to survive escaping for this
    // to hold.
    EXPECT_EQ(json::parse_value(wire).value(), tool_definition_serialize(tools[i]));
  }
}

// Collects the names in a set, so the comparison does not depend on the order of the properties.
// The schema must have a "properties" object, as neither lookup is checked.
std::set<std::string> property_names(const json::Value& schema) {
  std::set<std::string> names;
  for (const auto& [name, property] : *schema.find("properties")->as_object()) names.insert(name);
  return names;
}

// Set equality catches a mismatch both ways: a name in the schema that the list lacks, and a name
// in the list that the schema does not offer. For example, "save" has to be in the list for see
// and must be absent from the one for capture.
TEST(ToolCatalogue, SchemasNameExactlyTheArgumentsTheReadersAccept) {
  const auto tools = tool_definitions();
  // Matched with the tools by index, so these lists have to stand in the order in which
  // tool_definitions adds the tools.
  const std::span<const std::string_view> accepted[] = {TARGETS_ARGUMENTS, SEE_ARGUMENTS,
                                                        CAPTURE_ARGUMENTS, DIFF_ARGUMENTS};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(property_names(tools[i].input_schema),
              std::set<std::string>(accepted[i].begin(), accepted[i].end()))
        << tools[i].name;
  }
}

}  // namespace
}  // namespace vistrel::mcp
