/*
 * Builds the tool definitions as JSON values. Small helpers each make a schema or add one keyword
 * to it, the schema builders collect these under the argument names, and object_schema wraps the
 * collection. The two capture tools share one builder and differ by a flag. A change to an
 * argument or a text here has to be matched in the argument lists and in the catalogue test, which
 * compares both.
 */
#include "mcp/catalogue.hpp"

#include <string_view>
#include <utility>

#include "mcp/tool_names.hpp"

namespace vistrel::mcp {
namespace {

using Object = json::Value::Object;
using Array = json::Value::Array;

// The upper bound of both watch_ms and timeout_ms: 300000 ms, which is five minutes.
constexpr std::uint64_t kMaxToolMs = 300000;

Object typed(std::string_view type) { return Object{{"type", type}}; }

Object property(std::string_view type, std::string_view description) {
  Object schema = typed(type);
  schema["description"] = description;
  return schema;
}

// Takes the schema by value and hands it back, so calls can be nested: starting from
// typed("integer"), adding "minimum" 1 and then "maximum" 65535 gives a schema with those three
// keywords. A key that is already there is overwritten.
Object with(Object schema, std::string_view key, json::Value value) {
  schema[std::string(key)] = std::move(value);
  return schema;
}

// The default is written into the schema even when it is false, so a client can see what leaving
// the flag out means.
Object flag(std::string_view description, bool default_value = false) {
  return with(property("boolean", description), "default", default_value);
}

Object string_list(std::string_view description) {
  return with(property("array", description), "items", typed("string"));
}

// A comma-separated text or an array of texts; the schema names no single type.
Object sections_property(std::string_view description) {
  // With oneOf a value must match exactly one choice. A string is never an array, so the two
  // cannot both match.
  const Array choices{typed("string"), with(typed("array"), "items", typed("string"))};
  return Object{{"description", description}, {"oneOf", choices}};
}

// Setting additionalProperties to false declares names outside the map invalid, so an argument
// missing from the map looks forbidden to a client.
json::Value object_schema(Object properties) {
  return Object{
      {"additionalProperties", false}, {"properties", std::move(properties)}, {"type", "object"}};
}

json::Value targets_input_schema() {
  // Describes one element of the array, not the array: each port lies in 1 to 65535, which leaves
  // out port 0. The number of ports is not limited here.
  Object port = with(with(typed("integer"), "minimum", 1), "maximum", 65535);
  Object properties;
  properties["cdp_ports"] =
      with(property("array", "Optional extra loopback CDP ports to probe."), "items", port);
  properties["format"] = with(
      with(property("string", "Output format (`text` or `json`)."), "enum", Array{"text", "json"}),
      "default", "text");
  // Passes true explicitly, because flag would otherwise announce redaction as off.
  properties["redact"] =
      flag("Redact secrets in the listed URLs and titles, as in captures. ON by default.", true);
  return object_schema(std::move(properties));
}

json::Value diff_input_schema() {
  Object properties;
  properties["old"] =
      property("string", "Baseline snapshot ID or path to a saved `.json`/`.txt` snapshot.");
  properties["new"] =
      property("string", "Newer snapshot ID or path to a saved `.json`/`.txt` snapshot.");
  properties["sections"] = sections_property(
      "Sections to compare (e.g. \"ui,logs\" or [\"ui\", \"storage\"]). Defaults to all.");
  // Has a minimum but no default, unlike the budget of the capture tools, which announces 12000.
  properties["budget"] = with(
      property("integer", "Optional character budget for rendered diff output."), "minimum", 1);
  properties["full"] = flag("Disable diff character budget truncation.");
  properties["json"] = flag("Return structured JSON diff instead of compact text.");
  // The required list is added afterwards because object_schema has no parameter for it. The
  // pointer from as_object can be dereferenced without a check, since object_schema always returns
  // an object.
  json::Value schema = object_schema(std::move(properties));
  (*schema.as_object())["required"] = Array{"old", "new"};
  return schema;
}

}  // namespace

// Builds a new map on each call, so the two variants share no state and one can be changed without
// touching the other.
json::Value capture_input_schema(bool with_diff_and_save) {
  Object p;
  p["target"] = property("string",
                         "Target selector: window title substring, `cdp:<query>`, target ID, or "
                         "executable name.");
  p["cdp"] = property("string",
                      "Explicit CDP endpoint (`port`, `host:port`, `http://...`, or `ws://...`).");
  p["allow_remote_cdp"] = flag("Explicit opt-in to connect to non-loopback CDP endpoints.");
  p["pid"] = with(property("integer", "Explicit native process ID."), "minimum", 1);
  p["sections"] = sections_property("Sections to capture (`ui,logs,network,storage` or `all`).");
  // The minimum of 0 is also the default, so a client may state it explicitly; timeout_ms below
  // starts at 1 and rules 0 out.
  p["watch_ms"] =
      with(with(with(property("integer", "Milliseconds to collect live console/network events."),
                     "minimum", 0),
                "maximum", kMaxToolMs),
           "default", 0);
  p["budget"] =
      with(with(property("integer", "Character budget for compact `.vistrel.txt` output."),
                "minimum", 1),
           "default", 12000);
  p["full"] = flag("Disable character budget truncation.");
  // The tool built without these two saves on every call, so a save flag would have no effect
  // there, and it does not compare with a baseline.
  if (with_diff_and_save) {
    p["diff"] = flag(
        "Compare against the latest saved snapshot for the same target (saving "
        "baseline/latest).");
    p["save"] = flag("Also persist the captured snapshot to the local snapshot store.");
  }
  p["json"] = flag("Return JSON output instead of compact text.");
  p["include_bodies"] = flag("Include truncated network response body previews.");
  p["log_paths"] = string_list("Local log file paths to tail into `[logs]`.");
  p["storage_dirs"] =
      string_list("Local app storage directories to inspect read-only into `[storage]`.");
  p["timeout_ms"] =
      with(with(with(property("integer", "Per-collector timeout in milliseconds."), "minimum", 1),
                "maximum", kMaxToolMs),
           "default", 5000);
  p["redact"] = flag("Redact secrets (tokens, cookies, API keys, JWTs). ON by default.", true);
  return object_schema(std::move(p));
}

// The order of the calls is the order on the wire. The catalogue test pairs its expected lengths
// and argument lists with the tools by position, so a new or moved tool has to be placed there
// too.
std::vector<ToolDefinition> tool_definitions() {
  std::vector<ToolDefinition> tools;
  tools.push_back({std::string(TARGETS_TOOL),
                   "List discoverable running app targets (CDP web/Electron/WebView2 targets and "
                   "native desktop windows), excluding ADR-006 protected proxy processes.",
                   targets_input_schema()});
  tools.push_back({std::string(SEE_TOOL),
                   "Capture a running app's whole state (UI tree, logs, network, storage) as "
                   "compact, character-budgeted text (or JSON / diff against the latest saved "
                   "snapshot). Secret redaction is ON by default.",
                   capture_input_schema(true)});
  tools.push_back({std::string(CAPTURE_TOOL),
                   "Capture a running app's state, persist `.json` and `.txt` snapshots in the "
                   "local snapshot store, and return the saved paths plus a compact 1-line "
                   "summary. Secret redaction is ON by default.",
                   capture_input_schema(false)});
  tools.push_back({std::string(DIFF_TOOL),
                   "Compare two saved snapshots (by snapshot ID or `.json`/`.txt` file path) and "
                   "return `unchanged` or concise `+`/`-`/`~` deltas.",
                   diff_input_schema()});
  return tools;
}

// The definition is const, so its texts and schema are copied into the reply and it can be
// serialized again.
json::Value tool_definition_serialize(const ToolDefinition& definition) {
  return Object{{"description", definition.description},
                {"inputSchema", definition.input_schema},
                {"name", definition.name}};
}

}  // namespace vistrel::mcp
