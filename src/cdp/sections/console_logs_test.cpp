/*
 * Checks how protocol events become log entries, how time stamps are formatted and how the entry
 * list is capped. The first test is a table of events, some of them recorded from a browser, each
 * with the full entry it should make or with none. The small helpers build events from JSON text
 * and expected entries from loose parts. The last test goes through collect_console_logs with a
 * snapshot that already holds entries.
 */
#include "cdp/sections/console_logs.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

using model::LogEntry;
using model::LogLevel;

json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

CdpEvent event(std::string method, std::string_view params) {
  return {std::move(method), parse(params)};
}

// The parameters are ordered for the table, with the parts that are often absent at the end. The
// braces follow the field order of LogEntry instead, where the time stamp comes first, so a change
// to that struct must be matched here.
LogEntry entry(LogLevel level, std::string source, std::string message,
               std::optional<std::string> timestamp = {},
               std::optional<std::string> location = {}) {
  return {std::move(timestamp), level, std::move(source), std::move(message), std::move(location)};
}

// An empty `expected` means that the event must make no entry at all; `what` is the text printed
// when a case fails.
struct EventCase {
  const char* what;
  CdpEvent event;
  std::optional<LogEntry> expected;
};

TEST(ConsoleLogs, TurnsRecordedAndEdgeEventsIntoEntries) {
  const std::string page = "http://127.0.0.1:18931/cdp/page.html";
  const EventCase cases[] = {
      {"recorded console.log with three arguments",
       event(
           "Runtime.consoleAPICalled",
           R"({"type":"log","args":[{"type":"string","value":"plain log"},{"type":"number","value":42,"description":"42"},{"type":"boolean","value":true}],"executionContextId":2,"timestamp":1797838009221.853,"stackTrace":{"callFrames":[{"functionName":"","scriptId":"3","url":"http://127.0.0.1:18931/cdp/page.html","lineNumber":25,"columnNumber":8}]}})"),
       entry(LogLevel::info, "console", "plain log 42 true", "07:26:49.222", page + ":26:9")},
      {"recorded console.warn is of type warning",
       event(
           "Runtime.consoleAPICalled",
           R"({"type":"warning","args":[{"type":"string","value":"warn line"}],"timestamp":1797838009222.039})"),
       entry(LogLevel::warn, "console", "warn line", "07:26:49.222")},
      {"the type warn is info",
       event("Runtime.consoleAPICalled", R"({"type":"warn","args":[{"value":"w"}]})"),
       entry(LogLevel::info, "console", "w")},
      {"upper-case ERROR and assert are errors",
       event("Runtime.consoleAPICalled", R"({"type":"ERROR","args":[{"value":"e"}]})"),
       entry(LogLevel::error, "console", "e")},
      {"trace is debug",
       event("Runtime.consoleAPICalled", R"({"type":"trace","args":[{"value":"t"}]})"),
       entry(LogLevel::debug, "console", "t")},
      {"arguments without values",
       event(
           "Runtime.consoleAPICalled",
           R"({"args":[{"type":"number","unserializableValue":"NaN"},{"type":"object","description":"Window"},{"type":"undefined"},{"value":null},{"value":{"b":1,"a":[1.5]}}]})"),
       entry(LogLevel::info, "console", R"(NaN Window undefined null {"a":[1.5],"b":1})")},
      {"empty args make no entry", event("Runtime.consoleAPICalled", R"({"type":"log","args":[]})"),
       std::nullopt},
      {"one empty string makes no entry",
       event("Runtime.consoleAPICalled", R"({"args":[{"value":""}]})"), std::nullopt},
      {"two empty strings make one space",
       event("Runtime.consoleAPICalled", R"({"args":[{"value":""},{"value":""}]})"),
       entry(LogLevel::info, "console", " ")},
      {"recorded uncaught exception",
       event(
           "Runtime.exceptionThrown",
           R"({"timestamp":1797838009225.651,"exceptionDetails":{"exceptionId":1,"text":"Uncaught","lineNumber":30,"columnNumber":19,"scriptId":"3","url":"http://127.0.0.1:18931/cdp/page.html","exception":{"type":"object","subtype":"error","className":"Error","description":"Error: boom from timer\n    at http://127.0.0.1:18931/cdp/page.html:31:26"}}})"),
       entry(LogLevel::error, "pageerror",
             "Uncaught Error: boom from timer\n    at http://127.0.0.1:18931/cdp/page.html:31:26",
             "07:26:49.226", page + ":31:20")},
      {"recorded unhandled rejection",
       event(
           "Runtime.exceptionThrown",
           R"j({"exceptionDetails":{"text":"Uncaught (in promise)","url":"p.html","exception":{"description":"Error: rejected promise"}}})j"),
       entry(LogLevel::error, "pageerror", "Uncaught (in promise): Error: rejected promise", {},
             "p.html")},
      {"a description holding the text stands alone",
       event(
           "Runtime.exceptionThrown",
           R"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"Uncaught TypeError: x"}}})"),
       entry(LogLevel::error, "pageerror", "Uncaught TypeError: x")},
      {"containment is case-sensitive",
       event(
           "Runtime.exceptionThrown",
           R"({"exceptionDetails":{"text":"uncaught","exception":{"description":"Uncaught TypeError: x"}}})"),
       entry(LogLevel::error, "pageerror", "Uncaught Uncaught TypeError: x")},
      {"a blank url takes the stack's first frame",
       event(
           "Runtime.exceptionThrown",
           R"({"exceptionDetails":{"text":"Script error.","url":"  ","lineNumber":3,"exception":{"value":"Error: boom"},"stackTrace":{"callFrames":[{"url":"app.js","lineNumber":9,"columnNumber":4},{"url":"later.js"}]}}})"),
       entry(LogLevel::error, "pageerror", "Script error.: Error: boom", {}, "app.js:10:5")},
      {"a thrown number without text makes no entry",
       event("Runtime.exceptionThrown", R"({"exceptionDetails":{"exception":{"value":42}}})"),
       std::nullopt},
      {"recorded browser log entry, verbose is debug",
       event(
           "Log.entryAdded",
           R"({"entry":{"source":"other","level":"verbose","text":" [DOM] Input elements should have autocomplete attributes ","timestamp":1797838009231.548,"url":"http://127.0.0.1:18931/cdp/page.html"}})"),
       entry(LogLevel::debug, "other", "[DOM] Input elements should have autocomplete attributes",
             "07:26:49.232", page)},
      {"a blank source is log",
       event(
           "Log.entryAdded",
           R"({"entry":{"source":"  ","level":"Warning","text":"w","url":"a.js","lineNumber":0,"stackTrace":{"callFrames":[{"url":"b.js"}]}}})"),
       entry(LogLevel::warn, "log", "w", {}, "a.js:1")},
      {"a blank text makes no entry", event("Log.entryAdded", R"({"entry":{"text":"  "}})"),
       std::nullopt},
      {"other methods make none", event("Network.requestWillBeSent", R"({"text":"x"})"),
       std::nullopt},
  };
  // The whole entry is compared, so a case also fails on a field it leaves out, such as a location
  // that should be absent. EXPECT lets the remaining cases run after a failure.
  for (const EventCase& c : cases) {
    EXPECT_EQ(log_entry_from_event(c.event), c.expected) << c.what;
  }
}

TEST(ConsoleLogs, FormatsTimestampsAsTimeOfDay) {
  // 3723.004 and 3723004 both lie below 1e11 and so are both seconds; the second is 43 whole days
  // plus 7804 s, which leaves 02:10:04. 1700000000123 is above the limit and is read as
  // milliseconds. 1e300 is finite yet lies past the last date that can be shown, and the quoted
  // "12" is a string and not a number.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"45296.789", "12:34:56.789"},
      {"1700000000123", "22:13:20.123"},
      {"3723.004", "01:02:03.004"},
      {"3723004", "02:10:04.000"},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"\"12\"", std::nullopt},
      {"1e300", std::nullopt},
      {"1797838009221.853", "07:26:49.222"},
  };
  for (const auto& [text, expected] : cases) {
    // The formatter takes a pointer, so the parsed value needs a name that outlives the call.
    json::Value value = parse(text);
    EXPECT_EQ(format_cdp_timestamp(&value), expected) << text;
  }
}

TEST(ConsoleLogs, KeepsTheNewest500AndCountsTheRest) {
  model::Snapshot snapshot;
  // 400 old entries and 150 new ones make 550, and the cap of 500 drops the 50 oldest. That leaves
  // 350 old ones at positions 0 to 349, with the new ones from 350 on.
  snapshot.logs.entries.assign(400, entry(LogLevel::info, "console", "old"));
  // The text stands directly in the params, without an "entry" member around it, so these events
  // also exercise that second form.
  std::vector<CdpEvent> events(150, event("Log.entryAdded", R"({"text":"new"})"));
  collect_console_logs(events, snapshot);
  ASSERT_EQ(snapshot.logs.entries.size(), 500u);
  EXPECT_EQ(snapshot.logs.entries[349].message, "old");
  EXPECT_EQ(snapshot.logs.entries[350].message, "new");
  EXPECT_EQ(snapshot.logs.total_count, 550u);
  EXPECT_TRUE(snapshot.logs.truncated);

  model::Snapshot small;
  small.logs.entries.assign(10, entry(LogLevel::info, "console", "old"));
  collect_console_logs(std::vector<CdpEvent>(5, events[0]), small);
  EXPECT_EQ(small.logs.entries.size(), 15u);
  // 10 and 5 entries stay below the cap. As nothing was dropped, the total stays unset and doesn't
  // repeat the size of the list.
  EXPECT_EQ(small.logs.total_count, std::nullopt);
  EXPECT_FALSE(small.logs.truncated);
}

}  // namespace
}  // namespace vistrel::cdp
