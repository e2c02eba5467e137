// read_record and the typed readers, through a small record made for the test: its first field
// is optional and its second required, so both array-form rules show.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"

namespace vistrel::json {
namespace {

// Its single required field makes it the smallest record that can fail on its own, both as an
// object and as an array.
struct Inner {
  std::string name;
};

// Covers one field for each typed reader under test. The optional members stay empty when a field
// is absent or null, and level starts at 2 so that an absent field can be told from index 0.
struct Probe {
  std::optional<std::string> note;
  std::string id;
  std::uint16_t depth = 0;
  std::vector<std::string> tags;
  std::size_t level = 2;
  std::optional<std::array<std::int32_t, 2>> pair;
  std::map<std::string, std::string> labels;
  std::optional<std::size_t> total;
  std::optional<Inner> child;
};

// The flag true marks a field as required. A field without it may be left out, as the cases with
// only `id` show.
constexpr FieldSpec kInnerFields[] = {{"name", true}};
// The name given here appears in error texts, as in "expected struct Inner with 1 elements".
constexpr RecordSpec kInner{"Inner", kInnerFields};
// The order is a contract: an entry's place is both the index passed to read_probe_field and its
// position in the array form. Moving `depth` from place 2 means moving its case in the switch as
// well.
constexpr FieldSpec kProbeFields[] = {{"note"}, {"id", true}, {"depth"}, {"tags"}, {"level"},
                                      {"pair"}, {"labels"},   {"total"}, {"child"}};
constexpr RecordSpec kProbe{"Probe", kProbeFields};
// read_unit_enum yields the place of the matched name, so "error" is 0 and "debug" is 3.
// Reordering the names changes the numbers the tests expect.
constexpr std::string_view kLevels[] = {"error", "warn", "info", "debug"};

ReadResult<Inner> read_inner(Reader& reader) {
  Inner inner;
  // The callback can ignore the index because kInner has one field, so each call is for `name`.
  auto status = reader.read_record(
      kInner, [&](std::size_t, Reader& field) { return assign(field.read_string(), inner.name); });
  if (!status) return base::fail(std::move(status).error());
  return inner;
}

// Reads either null or exactly two integers. pair is written only after the whole tuple has been
// read, so a failure at the second number leaves it as it was.
Status read_pair(Reader& reader, std::optional<std::array<std::int32_t, 2>>& pair) {
  auto is_null = reader.read_null();
  // Two outcomes end here. A failed read passes its error on, and a null that was read counts as
  // success with pair untouched. Only the answer "not null" goes on to the tuple.
  if (!is_null || *is_null) return is_null ? Status{} : base::fail(std::move(is_null).error());
  std::array<std::int32_t, 2> numbers{};
  // The callback is not told which element it gets, so this counter supplies the slot. It relies
  // on the callback running at most twice, since a third call would index past the array.
  std::size_t next = 0;
  auto status = reader.read_tuple(
      2, [&](Reader& element) { return assign(element.read_i32(), numbers[next++]); });
  if (status) pair = numbers;
  return status;
}

// Sends each field to the reader for its type. The case numbers are places in kProbeFields, and
// default stands for 8, the child, so a field appended to the table needs its own case or it would
// be read as an Inner.
Status read_probe_field(Probe& probe, std::size_t index, Reader& reader) {
  switch (index) {
    case 0:
      return assign(reader.read_optional_string(), probe.note);
    case 1:
      return assign(reader.read_string(), probe.id);
    case 2:
      return assign(reader.read_u16(), probe.depth);
    case 3:
      return assign(reader.read_string_list(), probe.tags);
    case 4:
      return assign(reader.read_unit_enum(kLevels), probe.level);
    case 5:
      return read_pair(reader, probe.pair);
    case 6:
      return assign(reader.read_string_map(), probe.labels);
    case 7:
      // read_optional takes a function of the reader, so the member function read_usize is wrapped
      // in a lambda. A null leaves total empty.
      return assign(read_optional(reader, [](Reader& r) { return r.read_usize(); }), probe.total);
    default:
      return assign(read_optional(reader, read_inner), probe.child);
  }
}

// The probe lives inside the callback and is returned only when the record succeeded, so a caller
// sees either a complete Probe or an error, not a half-filled one.
ReadResult<Probe> parse_probe(std::string_view input, ReaderOptions options = {}) {
  return parse_document(input, options, [](Reader& reader) -> ReadResult<Probe> {
    Probe probe;
    auto status = reader.read_record(kProbe, [&](std::size_t index, Reader& field) {
      return read_probe_field(probe, index, field);
    });
    if (!status) return base::fail(std::move(status).error());
    return probe;
  });
}

// Folds both results into one string so that a table can hold accepted and refused inputs side by
// side.
std::string outcome(std::string_view input) {
  auto probe = parse_probe(input);
  return probe ? "ok" : probe.error().text();
}

struct Case {
  std::string input;
  std::string expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed input tells which row
// it was.
void expect_outcomes(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

// A missing field is noticed at the closing brace: `{}` reports column 2. Field names match by
// exact case, so `ID` is skipped as unknown and `id` is then missing. Null is refused for the
// record itself, although it is accepted for optional fields.
TEST(ReadRecord, RefusesWrongShapesMissingAndRepeatedFields) {
  // Duplicates are refused once the key is read and before the value, so the input cut off after
  // the second `id` and colon still says duplicate. The column is the byte before the colon: in
  // `{"id":"a","id":"b"}` the second key ends at 14, while the blank in `"depth" :2` moves the
  // report from 27 to 28. A first value of null counts as an occurrence too.
  const Case cases[] = {
      {R"({"id":"a"})", "ok"},
      {R"({"depth":1,"id":"a","note":"n"})", "ok"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"{\n}\n", "missing field `id` at line 2 column 1"},
      {R"({"ID":"a"})", "missing field `id` at line 1 column 10"},
      {"null", "invalid type: null, expected struct Probe at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected struct Probe at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"note":null,"note":"x"})", "duplicate field `note` at line 1 column 19"},
      {R"({"id":"a","depth":1,"depth" :2})", "duplicate field `depth` at line 1 column 28"},
      {R"({"id":"a","id":)", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
      {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"{\n  \"id\": \"a\",\n  \"note\": 5\n}",
       "invalid type: integer `5`, expected a string "
       "at line 3 column 11"},
      {R"({"id":"a","child":{}})", "missing field `name` at line 1 column 20"},
      {R"({"id":"a","child":[]})",
       "invalid length 0, expected struct Inner with 1 elements at "
       "line 1 column 20"},
  };
  expect_outcomes(cases);
}

// Trailing optional fields may be left out, but a required one may not. The length in the error is
// the place of the first required field without an element: `[]` and `[null]` both give 1, because
// `note` at place 0 may be absent and `id` at place 1 may not. For Inner the same rule gives 0.
TEST(ReadRecord, ReadsTheArrayFormByPosition) {
  // An element past the ninth is refused where it starts, column 41 in the long row. A comma with
  // `]` after it is a trailing comma, even when optional fields are still open.
  const Case cases[] = {
      {"[]", "invalid length 1, expected struct Probe with 9 elements at line 1 column 2"},
      {"[null]", "invalid length 1, expected struct Probe with 9 elements at line 1 column 6"},
      {R"([null,"a"])", "ok"},
      {R"([null,"a",1,[],"warn",null,{},null,null])", "ok"},
      {R"([null,"a",1,[],"warn",null,{},null,null,1])", "trailing characters at line 1 column 41"},
      {R"([null,"a",1,[],"warn",null,{},null,null,])", "trailing comma at line 1 column 41"},
      {R"([null,"a",1,[],"warn",null,{},null,null)",
       "EOF while parsing a list at line 1 column 39"},
      {R"([null,"a",)", "EOF while parsing a value at line 1 column 10"},
      {R"([null "a"])", "expected `,` or `]` at line 1 column 7"},
      {R"([null,"a",1,]])", "trailing comma at line 1 column 13"},
  };
  expect_outcomes(cases);
  // Gives every position a non-null value, so a shift by one place would fail to parse or show in
  // the checks below. The last element is a record in array form inside another.
  auto probe = parse_probe(R"(["n","a",7,["t"],"debug",[1,-2],{"k":"v"},3,["x"]])");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->note, "n");
  EXPECT_EQ(probe->depth, 7);
  EXPECT_EQ(probe->level, 3u);
  EXPECT_EQ(probe->pair, (std::array<std::int32_t, 2>{1, -2}));
  EXPECT_EQ(probe->total, 3u);
  // ASSERT stops the test here, because the next line dereferences child.
  ASSERT_TRUE(probe->child);
  EXPECT_EQ(probe->child->name, "x");
}

// Separates two refusals. An integer of the wrong size is an invalid value, as 65536 for u16,
// while anything that reads as a double is an invalid type, even `1.0`. `-0` and
// 18446744073709551616, one above the uint64 maximum, both count as doubles.
TEST(ReadRecord, RefusesIntegersOutsideTheirKind) {
  // Doubles appear in these messages without an exponent, so 1.5e-7 shows as `0.00000015`, unlike
  // the text format_number gives. A refused scalar is reported at its last byte, but an array or
  // object at the byte before its bracket: for `"depth":[1]` that is the colon at column 18.
  const Case cases[] = {
      {R"({"id":"a","depth":65535})", "ok"},
      {R"({"id":"a","depth":65536})",
       "invalid value: integer `65536`, expected u16 at line 1 column 23"},
      {R"({"id":"a","depth":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 20"},
      {R"({"id":"a","depth":1.0})",
       "invalid type: floating point `1.0`, expected u16 at line 1 column 21"},
      {R"({"id":"a","depth":1e3})",
       "invalid type: floating point `1000.0`, expected u16 at line 1 column 21"},
      {R"({"id":"a","depth":-0})",
       "invalid type: floating point `-0.0`, expected u16 at line 1 column 20"},
      {R"({"id":"a","depth":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u16 at line 1 column 38"},
      {R"({"id":"a","depth":1.5e-7})",
       "invalid type: floating point `0.00000015`, expected u16 at line 1 column 24"},
      {R"({"id":"a","depth":null})", "invalid type: null, expected u16 at line 1 column 22"},
      {R"({"id":"a","depth":"1"})", "invalid type: string \"1\", expected u16 at line 1 column 21"},
      {R"({"id":"a","depth":true})",
       "invalid type: boolean `true`, expected u16 at line 1 column 22"},
      {R"({"id":"a","depth":[1]})", "invalid type: sequence, expected u16 at line 1 column 18"},
      {R"({"id":"a","depth":{}})", "invalid type: map, expected u16 at line 1 column 18"},
      {R"({"id":"a","depth":1e999})", "number out of range at line 1 column 23"},
      {R"({"id":"a","total":18446744073709551615})", "ok"},
      {R"({"id":"a","total":-1})",
       "invalid value: integer `-1`, expected usize at line 1 column 20"},
      {R"({"id":"a","total":5.0})",
       "invalid type: floating point `5.0`, expected usize at line 1 column 21"},
      {R"({"id":"a","pair":[2147483647,-2147483648]})", "ok"},
      {R"({"id":"a","pair":[0,3000000000]})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 30"},
      {R"({"id":"a","pair":[0,-2147483649]})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 31"},
  };
  expect_outcomes(cases);
}

// Null is accepted for the optional fields but refused for lists, which must be written as `[]`. A
// short tuple fails at its closing bracket, column 20 for `[1]`, and a long one at its first extra
// element, column 23 for `[1,2,3]`.
TEST(ReadRecord, ReadsTuplesListsMapsAndNulls) {
  const Case cases[] = {
      {R"({"id":"a","pair":null,"total":null,"child":null,"note":null})", "ok"},
      {R"({"id":"a","pair":[1]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 20"},
      {R"({"id":"a","pair":[]})",
       "invalid length 0, expected a tuple of size 2 at line 1 column 19"},
      {R"({"id":"a","pair":[1,2,3]})", "trailing characters at line 1 column 23"},
      {R"({"id":"a","pair":[1,2,]})", "trailing comma at line 1 column 23"},
      {R"({"id":"a","pair":{"x":1}})",
       "invalid type: map, expected a tuple of size 2 at line 1 column 17"},
      {R"({"id":"a","pair":"1,2"})",
       "invalid type: string \"1,2\", expected a tuple of size 2 at line 1 column 22"},
      {R"({"id":"a","tags":null})", "invalid type: null, expected a sequence at line 1 column 21"},
      {R"({"id":"a","tags":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 19"},
      {R"({"id":"a","tags":["x",]})", "trailing comma at line 1 column 23"},
      {R"({"id":"a","labels":[]})", "invalid type: sequence, expected a map at line 1 column 19"},
      {R"({"id":"a","labels":{"k":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"id":"a","labels":{"k":"v",}})", "trailing comma at line 1 column 29"},
      {R"({"id":"a","note":"\"q\\ \n"})", "ok"},
  };
  expect_outcomes(cases);
  // A repeated key in a string map is no error: the later value wins, so `k` ends as "3". Records
  // differ here, since they refuse a repeated field.
  auto probe = parse_probe(R"({"id":"a","labels":{"k":"1","j":"2","k":"3"},"tags":[]})");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->labels, (std::map<std::string, std::string>{{"j", "2"}, {"k", "3"}}));
  EXPECT_FALSE(probe->note);
  EXPECT_FALSE(probe->pair);
}

// A variant may be a string or an object with one member whose value is null. An unknown name in
// the object is refused at the end of its key, column 25, before its value is looked at. A second
// member fails at the comma, column 31.
TEST(ReadRecord, ReadsUnitEnumsFromNamesAndSingleMemberObjects) {
  const Case cases[] = {
      {R"({"id":"a","level":"warn"})", "ok"},
      {R"({"id":"a","level":{"warn":null}})", "ok"},
      {R"({"id":"a","level":{ "warn" : null }})", "ok"},
      {R"({"id":"a","level":"Warn"})",
       "unknown variant `Warn`, expected one of `error`, `warn`, `info`, `debug` at line 1 "
       "column 24"},
      {R"({"id":"a","level":{"nope":null}})",
       "unknown variant `nope`, expected one of `error`, `warn`, `info`, `debug` at line 1 "
       "column 25"},
      {R"({"id":"a","level":{"warn":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 27"},
      {R"({"id":"a","level":{}})", "expected value at line 1 column 20"},
      {R"({"id":"a","level":{"warn":null,"info":null}})", "expected value at line 1 column 31"},
      {R"({"id":"a","level":{"warn":null "info":null}})", "expected value at line 1 column 32"},
      {R"({"id":"a","level":{1:null}})", "key must be a string at line 1 column 20"},
      {R"({"id":"a","level":{"warn" null}})", "expected `:` at line 1 column 27"},
      {R"({"id":"a","level":{"warn":null)", "EOF while parsing an object at line 1 column 30"},
      {R"({"id":"a","level":null})", "expected value at line 1 column 19"},
      {R"({"id":"a","level":5})", "expected value at line 1 column 19"},
      {R"({"id":"a","level":["warn"]})", "expected value at line 1 column 19"},
  };
  expect_outcomes(cases);
  EXPECT_EQ(parse_probe(R"({"id":"a","level":{"info":null}})")->level, 2u);
  // An absent field does not run its reader, so the member initializer 2 remains.
  EXPECT_EQ(parse_probe(R"({"id":"a"})")->level, 2u);
  // Index 0 differs from the initial 2, so this shows that the value read was stored.
  EXPECT_EQ(parse_probe(R"({"id":"a","level":"error"})")->level, 0u);
}

// The wording depends on the number of names: one stands alone, two are joined by "or", and longer
// lists such as kLevels use "one of". The checks use message, which carries no position, where
// text() adds line and column.
TEST(ReadRecord, NamesFewEnumValuesWithoutOneOf) {
  constexpr std::string_view one[] = {"only"};
  constexpr std::string_view two[] = {"a", "b"};
  Reader first("\"x\"");
  EXPECT_EQ(first.read_unit_enum(one).error().message, "unknown variant `x`, expected `only`");
  Reader second("\"x\"");
  EXPECT_EQ(second.read_unit_enum(two).error().message, "unknown variant `x`, expected `a` or `b`");
}

// Unknown members are skipped without using up the nesting limit. The 100000 nested arrays would
// also overflow the call stack if skipping took a large enough stack frame per level.
TEST(ReadRecord, SkipsUnknownMembersOfAnyDepthWithoutCountingThem) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += '[';
  for (int i = 0; i < 100000; ++i) deep += ']';
  EXPECT_EQ(outcome(R"({"children":)" + deep + R"(,"id":"a"})"), "ok");
  EXPECT_EQ(outcome(R"({"x":{"y":[1,{"z":null}]},"id":"a","Id":[]})"), "ok");
  // Skipped content must still be valid JSON. The empty slot in `[1,,2]` is found at the second
  // comma, column 9, and the trailing commas below are reported at the closing bracket.
  EXPECT_EQ(outcome(R"({"x":[1,,2],"id":"a"})"), "expected value at line 1 column 9");
  EXPECT_EQ(outcome(R"({"zz":[1,],"id":"a"})"), "trailing comma at line 1 column 10");
  EXPECT_EQ(outcome(R"({"zz":{"a":1,},"id":"a"})"), "trailing comma at line 1 column 14");
}

TEST(ReadRecord, CountsRecordLevelsAgainstTheLimit) {
  // With a limit of 2 the outer record fits, but a second counted level is already refused.
  const ReaderOptions shallow{2, false};
  EXPECT_TRUE(parse_probe(R"({"id":"a","x":[[[]]]})", shallow));
  // The error is at column 19, the opening brace of the child, so the level is counted on entry
  // and before any of its members is read.
  auto nested = parse_probe(R"({"id":"a","child":{"name":"x"}})", shallow);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text(), "recursion limit exceeded at line 1 column 19");
  // The object form of an enum counts as a level just as a nested record does, although its string
  // form opens none.
  auto enumerated = parse_probe(R"({"id":"a","level":{"warn":null}})", shallow);
  ASSERT_FALSE(enumerated);
  EXPECT_EQ(enumerated.error().text(), "recursion limit exceeded at line 1 column 19");
}

TEST(ReadObject, PassesEveryMemberOnInDocumentOrder) {
  Reader reader(R"({"b":1,"a\u00e9":-2.5,"b":3})");
  std::vector<std::pair<std::string, double>> members;
  auto status = reader.read_object("a map", [&](std::string_view key, Reader& value) -> Status {
    auto number = value.read_f64();
    if (!number) return base::fail(std::move(number).error());
    // Building the pair copies the key into a string of its own, so the list does not depend on
    // how long the view stays valid.
    members.emplace_back(key, *number);
    return {};
  });
  ASSERT_TRUE(status);
  const std::vector<std::pair<std::string, double>> expected = {
      {"b", 1}, {"a\xC3\xA9", -2.5}, {"b", 3}};
  EXPECT_EQ(members, expected);
  // The refusal comes before the bracket is consumed, hence column 0.
  Reader wrong("[1]");
  EXPECT_EQ(
      wrong.read_object("a map", [](std::string_view, Reader&) { return Status{}; }).error().text(),
      "invalid type: sequence, expected a map at line 1 column 0");
  Reader text("\"1\"");
  EXPECT_EQ(text.read_f64().error().message, "invalid type: string \"1\", expected f64");
  // One below the int64 minimum no longer fits an integer and is classified as a double. That
  // makes it an invalid type, shown with the rounded digits of the double.
  Reader small("-9223372036854775809");
  EXPECT_EQ(small.read_i64().error().message,
            "invalid type: floating point `-9223372036854776000.0`, expected i64");
}

TEST(ReadRecord, ReportsCallerChecksAtTheCurrentPosition) {
  Reader reader("\n  \"abc\" ");
  ASSERT_TRUE(reader.read_string());
  const ReadError error = reader.error_here("too long");
  EXPECT_EQ(error.text(), "too long at line 2 column 7");
}

}  // namespace
}  // namespace vistrel::json
