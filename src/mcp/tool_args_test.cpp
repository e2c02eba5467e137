/*
 * Checks how JSON argument objects become typed records, by comparing exact fault texts and the
 * fields read. A case's text is parsed into an argument object, handed to one of the three parsers
 * and reduced to one string, so accepted and refused calls fit the same table. Cases with two
 * faults pin which message the caller gets. The remaining checks cover defaults, inclusive bounds
 * and texts kept with their blanks.
 */
#include "mcp/tool_args.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"

namespace vistrel::mcp {
namespace {

// The text must be valid JSON with an object at the top, since neither the parse nor the object
// lookup is checked here. The object is returned by value, so it outlives the parsed temporary.
Arguments args_of(const std::string& text) { return *json::parse_value(text).value().as_object(); }

// The fault message, or "ok".
template <class T>
std::string fault(const ArgResult<T>& result) {
  // Success collapses to "ok" and drops the value read, so tests that need the fields keep the
  // result itself.
  return result ? "ok" : result.error();
}

// One row: a JSON object as text, and the exact string `fault` must give for it.
struct Case {
  std::string args;
  std::string expected;
};

// Unknown names are reported before bad values, and the lowest in byte order first: `Target` comes
// before `zzz` because capitals sort lower, and `zzz` is named although `pid` is also wrong. A
// null `json` is passed over, so the fault found is that of `diff`.
TEST(CaptureArgs, RefuseTheFirstFaultyArgument) {
  // 4294967296 is one above the largest 32-bit value and is refused, not wrapped to 0. 5000.0 and
  // 5e3 both equal 5000 but are refused for their notation. `full` does not excuse a `budget` of
  // 0, although it would discard a good one.
  const Case see_cases[] = {
      {R"({})", "ok"},
      {R"({"diff":true,"save":false})", "ok"},
      {R"({"Target":1,"zzz":1})", "unknown argument `Target`"},
      {R"({"zzz":1,"pid":"x"})", "unknown argument `zzz`"},
      {R"({"target":5})", "argument `target` must be a string"},
      {R"({"cdp":[]})", "argument `cdp` must be a string"},
      {R"({"allow_remote_cdp":"yes"})", "argument `allow_remote_cdp` must be a boolean"},
      {R"({"pid":0})", "argument `pid` must be an integer between 1 and 4294967295"},
      {R"({"pid":4294967296})", "argument `pid` must be an integer between 1 and 4294967295"},
      {R"({"pid":-1})", "argument `pid` must be a non-negative integer"},
      {R"({"pid":"42"})", "argument `pid` must be a non-negative integer"},
      {R"({"sections":[]})", "argument `sections` array must not be empty"},
      {R"({"sections":["ui",1]})", "every entry in `sections` must be a string"},
      {R"({"sections":5})",
       "argument `sections` must be a comma-separated string or array of strings"},
      {R"({"sections":"ui,bogus"})",
       "unknown section `bogus` (expected one of: ui, logs, network, storage, all)"},
      {R"({"watch_ms":300001})", "`watch_ms` must be <= 300000"},
      {R"({"watch_ms":-1})", "argument `watch_ms` must be a non-negative integer"},
      {R"({"full":1})", "argument `full` must be a boolean"},
      {R"({"budget":0,"full":true})", "argument `budget` must be >= 1"},
      {R"({"budget":1.5})", "argument `budget` must be a non-negative integer"},
      {R"({"json":null,"diff":"no"})", "argument `diff` must be a boolean"},
      {R"({"log_paths":"a.log"})", "argument `log_paths` must be an array of file paths"},
      {R"({"log_paths":[" "]})", "entries in `log_paths` must not be empty"},
      {R"({"storage_dirs":["d",7]})", "every entry in `storage_dirs` must be a string path"},
      {R"({"timeout_ms":0})", "`timeout_ms` must be between 1 and 300000"},
      {R"({"timeout_ms":300001})", "`timeout_ms` must be between 1 and 300000"},
      {R"({"timeout_ms":5000.0})", "argument `timeout_ms` must be a non-negative integer"},
      {R"({"timeout_ms":5e3})", "argument `timeout_ms` must be a non-negative integer"},
      {R"({"redact":"false"})", "argument `redact` must be a boolean"},
  };
  for (const Case& c : see_cases) {
    EXPECT_EQ(fault(parse_capture_args(args_of(c.args), true)), c.expected) << c.args;
  }
  // With `is_see` false the same parser treats `diff` and `save` as unknown names, whatever their
  // values.
  EXPECT_EQ(fault(parse_capture_args(args_of(R"({"diff":true})"), false)),
            "unknown argument `diff`");
  EXPECT_EQ(fault(parse_capture_args(args_of(R"({"save":true})"), false)),
            "unknown argument `save`");
}

// The first call sends only nulls, which leave the defaults in place; the second sends values at
// their accepted limits; the third sends a blank section list.
TEST(CaptureArgs, DefaultsAndAcceptedBounds) {
  const auto defaults = parse_capture_args(args_of(R"({"timeout_ms":null,"target":null})"), true);
  ASSERT_TRUE(defaults);
  const core::CaptureRequest& request = defaults->request;
  EXPECT_FALSE(request.target || request.cdp || request.pid);
  // A default-made set is what stands for all sections, so it is also the expected value for the
  // blank list below.
  EXPECT_EQ(request.sections, model::SectionSet{});
  EXPECT_EQ(request.watch_ms, 0u);
  EXPECT_EQ(request.timeout_ms, 5000u);
  EXPECT_EQ(request.budget, std::optional<std::size_t>(12000));
  EXPECT_TRUE(request.redact);
  EXPECT_FALSE(request.bodies || request.allow_remote_cdp || defaults->diff || defaults->save ||
               defaults->json);

  const auto given = parse_capture_args(
      args_of(R"({"target":"","cdp":" 9222","pid":4294967295,"sections":["ui","logs"],)"
              R"("watch_ms":300000,"timeout_ms":1,"full":true,"budget":7,"redact":false,)"
              R"("include_bodies":true,"json":true,"log_paths":[" a.log"],"storage_dirs":["d"]})"),
      false);
  ASSERT_TRUE(given);
  // Empty and padded texts pass unchanged here, unlike `old` and `new` of a diff, which must not
  // be blank.
  EXPECT_EQ(given->request.target, std::optional<std::string>(""));
  EXPECT_EQ(given->request.cdp, std::optional<std::string>(" 9222"));
  EXPECT_EQ(given->request.pid, std::optional<std::uint32_t>(4294967295u));
  // The array is read as the list `ui,logs`, which turns on the first two flags.
  EXPECT_EQ(given->request.sections, (model::SectionSet{true, true, false, false}));
  EXPECT_EQ(given->request.watch_ms, 300000u);
  EXPECT_EQ(given->request.timeout_ms, 1u);
  // `full` wins over the budget of 7 sent beside it, so no limit remains.
  EXPECT_EQ(given->request.budget, std::nullopt);
  EXPECT_FALSE(given->request.redact);
  EXPECT_TRUE(given->request.bodies && given->json);
  EXPECT_EQ(given->request.log_paths, std::vector<std::filesystem::path>{" a.log"});
  EXPECT_EQ(given->request.storage_dirs, std::vector<std::filesystem::path>{"d"});

  // A blank list text means all sections, whereas an empty array is a fault.
  const auto blank_sections = parse_capture_args(args_of(R"({"sections":" "})"), true);
  ASSERT_TRUE(blank_sections);
  EXPECT_EQ(blank_sections->request.sections, model::SectionSet{});
}

// An absent `old` and a null one give different messages: null is treated as a value of the wrong
// type for a required text. Two spaces are a third case, refused as empty.
TEST(DiffArgs, ReadInOrderWithNoDefaultBudget) {
  const Case cases[] = {
      {R"({"new":"b"})", "missing required argument `old`"},
      {R"({"old":null,"new":"b"})", "argument `old` must be a string"},
      {R"({"old":"  ","new":"b"})", "argument `old` must not be empty"},
      {R"({"old":"a"})", "missing required argument `new`"},
      {R"({"old":"a","new":"b","sections":[]})", "argument `sections` array must not be empty"},
      {R"({"old":"a","new":"b","full":true,"budget":0})", "argument `budget` must be >= 1"},
      {R"({"old":"a","new":"b","json":1})", "argument `json` must be a boolean"},
      {R"({"old":"a","new":"b","target":"x"})", "unknown argument `target`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(parse_diff_args(args_of(c.args))), c.expected) << c.args;

  // The leading space survives, because the blank check does not trim what is kept.
  const auto plain = parse_diff_args(args_of(R"({"old":" a","new":"b"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->old_ref, " a");
  EXPECT_EQ(plain->budget, std::nullopt);
  const auto budgeted = parse_diff_args(args_of(R"({"old":"a","new":"b","budget":9})"));
  EXPECT_EQ(budgeted->budget, std::optional<std::size_t>(9));
  // `full` drops the budget of 9, and the record then looks the same as when no budget was sent.
  const auto full = parse_diff_args(args_of(R"({"old":"a","new":"b","budget":9,"full":true})"));
  EXPECT_EQ(full->budget, std::nullopt);
}

// Entries fail in two ways: -1 and "9222" are not non-negative integers and get the general
// message, while 0 and 70000 are, so the message names the port. `format` is matched exactly,
// without folding case or trimming.
TEST(TargetsArgs, PortsAndFormat) {
  const Case cases[] = {
      {R"({"cdp_ports":9222})", "argument `cdp_ports` must be an array of ports"},
      {R"({"cdp_ports":["9222"]})",
       "every entry in `cdp_ports` must be a port integer (1..=65535)"},
      {R"({"cdp_ports":[-1]})", "every entry in `cdp_ports` must be a port integer (1..=65535)"},
      {R"({"cdp_ports":[70000]})", "port `70000` in `cdp_ports` must be between 1 and 65535"},
      {R"({"cdp_ports":[0]})", "port `0` in `cdp_ports` must be between 1 and 65535"},
      {R"({"format":1})", "argument `format` must be a string"},
      {R"({"format":"JSON"})", "`format` must be `text` or `json`, got `JSON`"},
      {R"({"format":" json"})", "`format` must be `text` or `json`, got ` json`"},
      {R"({"redact":"no"})", "argument `redact` must be a boolean"},
      {R"({"cdp":1})", "unknown argument `cdp`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fault(parse_targets_args(args_of(c.args))), c.expected) << c.args;

  // The repeated 9222 stays in place, and 1 and 65535 are both ends of the accepted range.
  const auto read =
      parse_targets_args(args_of(R"({"cdp_ports":[9222,9222,1,65535],"format":"json"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->cdp_ports, (std::vector<std::uint16_t>{9222, 9222, 1, 65535}));
  EXPECT_EQ(read->format, "json");
  EXPECT_TRUE(read->redact);
  EXPECT_EQ(parse_targets_args(args_of(R"({"format":null})"))->format, "text");
  EXPECT_FALSE(parse_targets_args(args_of(R"({"redact":false})"))->redact);
}

}  // namespace
}  // namespace vistrel::mcp
