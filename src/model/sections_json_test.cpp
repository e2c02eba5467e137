// Reading the head and every section record from documents: both forms, defaults, and each
// refusal with its position. A successful read is shown as the record written back compactly,
// so every case also checks the writer's omissions.

#include <gtest/gtest.h>

#include <span>

#include "model/logs_json.hpp"
#include "model/network_json.hpp"
#include "model/storage_json.hpp"
#include "model/target_json.hpp"
#include "model/ui_json.hpp"

namespace vistrel::model {
namespace {

// Both fields are views onto string literals, which live for the whole run, so a table holds its
// cases without copying text. The raw literals keep quotes and braces unescaped, which lets the
// column in an expected message be counted directly in the input.
struct ReadCase {
  std::string_view input;
  // Holds either the JSON written back or the full error text with its position. Nothing marks
  // which of the two is meant, as both are compared as plain strings.
  std::string_view outcome;
};

// Read and Write are template arguments rather than parameters, so each pair gives a separate
// function that still has the type std::string(std::string_view). That is what lets
// expect_outcomes take any of them through one pointer type, whatever record lies between. Read
// must return a result that tests false on failure and offers error().text(); Write must take the
// record first and the writer second.
template <auto Read, auto Write>
std::string outcome(std::string_view input) {
  json::Reader reader(input);
  auto record = Read(reader);
  if (!record) return record.error().text();
  // A record can be read successfully while text is still left in the input. Checking the end
  // before writing makes such a leftover the outcome, so a case can't pass on a valid prefix
  // alone.
  if (auto end = reader.finish(); !end) return end.error().text();
  std::string out;
  // The write functions passed in have names ending in `pretty`, but the spacing follows the
  // layout chosen here: the expected records contain no blanks or line breaks between members.
  json::Writer writer(out, json::Writer::Layout::compact);
  Write(*record, writer);
  return out;
}

// The span lets tables of different lengths be passed without a separate count, and the plain
// pointer lets an instantiation of outcome be passed by name.
void expect_outcomes(std::string (*outcome_fn)(std::string_view), std::span<const ReadCase> cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows the failing cases of a table
  // together. The input is streamed because the failure location is this same line for all of
  // them.
  for (const auto& c : cases) EXPECT_EQ(outcome_fn(c.input), c.outcome) << c.input;
}

// The array form takes the fields in the order nodes, total_count, truncated and may stop early,
// so `[]` gives the same record as `{}`. A null total_count counts as absent and is left out on
// writing, while 0 is a value and is kept. nodes and truncated may be missing, but null is not
// accepted for either.
TEST(UiSectionJson, ReadsBothFormsAndRefusesWithPositions) {
  // Columns start at 1. A refused number, null or string is reported at its last character: in
  // `{"total_count":-1}` the minus is column 16 and the digit 17, so 17 is expected. A duplicate
  // is reported at the closing quote of the second key: in `{"nodes":[],"nodes":[]}` that key
  // spans columns 13 to 19. A fraction or an exponent makes a number floating point even when its
  // value is whole, so `1e3` is refused by type and shown as `1000.0`.
  const ReadCase cases[] = {
      {R"({})", R"({"nodes":[],"truncated":false})"},
      {R"([])", R"({"nodes":[],"truncated":false})"},
      {R"([[]])", R"({"nodes":[],"truncated":false})"},
      {R"({"total_count":null})", R"({"nodes":[],"truncated":false})"},
      {R"({"total_count":0})", R"({"nodes":[],"total_count":0,"truncated":false})"},
      {R"([[],null,true])", R"({"nodes":[],"truncated":true})"},
      {R"({"x":{"y":[1,{"z":null}]},"truncated":true})", R"({"nodes":[],"truncated":true})"},
      {R"({"total_count":-1})",
       R"(invalid value: integer `-1`, expected usize at line 1 column 17)"},
      {R"({"total_count":5.0})",
       R"(invalid type: floating point `5.0`, expected usize at line 1 column 18)"},
      {R"({"total_count":1e3})",
       R"(invalid type: floating point `1000.0`, expected usize at line 1 column 18)"},
      {R"({"truncated":null})", R"(invalid type: null, expected a boolean at line 1 column 17)"},
      {R"({"truncated":0})",
       R"(invalid type: integer `0`, expected a boolean at line 1 column 14)"},
      {R"({"nodes":null})", R"(invalid type: null, expected a sequence at line 1 column 13)"},
      {R"({"nodes":[null]})", R"(invalid type: null, expected struct UiNode at line 1 column 14)"},
      {R"(null)", R"(invalid type: null, expected struct UiSection at line 1 column 4)"},
      {R"([[],1,false,1])", R"(trailing characters at line 1 column 13)"},
      {R"({"nodes":[],"nodes":[]})", R"(duplicate field `nodes` at line 1 column 19)"},
      {R"({"total_count":null,"total_count":1})",
       R"(duplicate field `total_count` at line 1 column 33)"},
  };
  expect_outcomes(outcome<read_ui_section, ui_section_serialize_pretty>, cases);
}

// id, role and name are required. The array order is id, role, name, value, states, depth, bounds,
// so three elements are enough, and `["e1","button"]` fails with length 2, the index of the first
// required element not found. Members with unknown names are skipped with their whole value: the
// incomplete node inside `children` causes no error. Names are matched by case, so `ID` leaves
// `id` missing.
TEST(UiNodeJson, ReadsBothFormsAndRefusesWithPositions) {
  // depth is a u16, so 65535 is read and 65536 refused. The elements of bounds are signed 32-bit:
  // -8 is read, while 3000000000 lies above the maximum of 2147483647. bounds needs exactly four
  // elements; three give a length error at the closing bracket, and a fifth is refused at its own
  // column. A map in its place is reported one column before the opening brace, 41 for a brace at
  // 42. An empty value string is written back, an empty states list is not, and depth is written
  // even when 0.
  const ReadCase cases[] = {
      {R"({"id":"e1","role":"button","name":"OK"})",
       R"({"id":"e1","role":"button","name":"OK","depth":0})"},
      {R"(["e1","button","OK"])", R"({"id":"e1","role":"button","name":"OK","depth":0})"},
      {R"({"depth":3,"name":"n","role":"r","id":"a"})",
       R"({"id":"a","role":"r","name":"n","depth":3})"},
      {R"({"id":"a","role":"r","name":"n","value":"","states":[],"depth":65535,"bounds":[0,0,0,0]})",
       R"({"id":"a","role":"r","name":"n","value":"","depth":65535,"bounds":[0,0,0,0]})"},
      {R"({"id":"a","role":"r","name":"n","value":null,"states":["focused"],"bounds":[-8,-8,1936,1056]})",
       R"({"id":"a","role":"r","name":"n","states":["focused"],"depth":0,"bounds":[-8,-8,1936,1056]})"},
      {R"({"id":"a","role":"r","name":"n","bounds":null,"children":[{"id":"b"}]})",
       R"({"id":"a","role":"r","name":"n","depth":0})"},
      {R"(["a","r","n",null,[],7,null])", R"({"id":"a","role":"r","name":"n","depth":7})"},
      {R"(["e1","button"])",
       R"(invalid length 2, expected struct UiNode with 7 elements at line 1 column 15)"},
      {R"([])", R"(invalid length 0, expected struct UiNode with 7 elements at line 1 column 2)"},
      {R"(["a","r","n",null,[],0,null,1])", R"(trailing characters at line 1 column 29)"},
      {R"({})", R"(missing field `id` at line 1 column 2)"},
      {R"({"ID":"e1","role":"r","name":"n"})", R"(missing field `id` at line 1 column 33)"},
      {R"({"id":"e1"})", R"(missing field `role` at line 1 column 11)"},
      {R"({"id":"a","role":"r","name":"n","depth":65536})",
       R"(invalid value: integer `65536`, expected u16 at line 1 column 45)"},
      {R"({"id":"a","role":"r","name":"n","depth":-1})",
       R"(invalid value: integer `-1`, expected u16 at line 1 column 42)"},
      {R"({"id":"a","role":"r","name":"n","depth":2.0})",
       R"(invalid type: floating point `2.0`, expected u16 at line 1 column 43)"},
      {R"({"id":"a","role":"r","name":"n","bounds":[1,2,3]})",
       R"(invalid length 3, expected a tuple of size 4 at line 1 column 48)"},
      {R"({"id":"a","role":"r","name":"n","bounds":[1,2,3,4,5]})",
       R"(trailing characters at line 1 column 51)"},
      {R"({"id":"a","role":"r","name":"n","bounds":{"x":1}})",
       R"(invalid type: map, expected a tuple of size 4 at line 1 column 41)"},
      {R"({"id":"a","role":"r","name":"n","bounds":"0,0"})",
       R"(invalid type: string "0,0", expected a tuple of size 4 at line 1 column 46)"},
      {R"({"id":"a","role":"r","name":"n","bounds":[0,0,3000000000,1]})",
       R"(invalid value: integer `3000000000`, expected i32 at line 1 column 56)"},
      {R"({"id":"a","role":"r","name":"n","bounds":[0,0,1.5,1]})",
       R"(invalid type: floating point `1.5`, expected i32 at line 1 column 49)"},
      {R"({"id":"a","role":"r","name":"n","depth":1,"depth":1})",
       R"(duplicate field `depth` at line 1 column 49)"},
      {R"({"id":"a","role":"r","name":"n","value":null,"value":"v"})",
       R"(duplicate field `value` at line 1 column 52)"},
      {R"({"id":null})", R"(invalid type: null, expected a string at line 1 column 10)"},
      {R"({"id":"a","role":"r","name":"n","states":[1]})",
       R"(invalid type: integer `1`, expected a string at line 1 column 43)"},
      {R"(null)", R"(invalid type: null, expected struct UiNode at line 1 column 4)"},
      {R"("e1")", R"(invalid type: string "e1", expected struct UiNode at line 1 column 4)"},
  };
  // Member order in the outcome comes from the writer, not from the input: the record given as
  // depth, name, role, id comes back as id, role, name, depth.
  expect_outcomes(outcome<read_ui_node, ui_node_serialize_pretty>, cases);
}

// The array form is entries, total_count, truncated, so `[[...],3]` sets the first two and leaves
// truncated at false. An error inside an entry ends the read of the section, and its position
// counts from the start of the document: the null in `{"entries":[null]}` is reported at column
// 16, where a lone null read as a LogEntry gives column 4.
TEST(LogsSectionJson, ReadsBothFormsAndRefusesWithPositions) {
  const ReadCase cases[] = {
      {R"({})", R"({"entries":[],"truncated":false})"},
      {R"([])", R"({"entries":[],"truncated":false})"},
      {R"({"total_count":null,"truncated":true})", R"({"entries":[],"truncated":true})"},
      {R"([[{"level":"info","source":"s","message":"m","location":"l"}],3])",
       R"({"entries":[{"level":"info","source":"s","message":"m","location":"l"}],"total_count":3,"truncated":false})"},
      {R"({"total_count":-1})",
       R"(invalid value: integer `-1`, expected usize at line 1 column 17)"},
      {R"({"total_count":"5"})", R"(invalid type: string "5", expected usize at line 1 column 18)"},
      {R"({"truncated":null})", R"(invalid type: null, expected a boolean at line 1 column 17)"},
      {R"({"entries":null})", R"(invalid type: null, expected a sequence at line 1 column 15)"},
      {R"({"entries":[null]})",
       R"(invalid type: null, expected struct LogEntry at line 1 column 16)"},
      {R"({"entries":[],"entries":[]})", R"(duplicate field `entries` at line 1 column 23)"},
      {R"(true)",
       R"(invalid type: boolean `true`, expected struct LogsSection at line 1 column 4)"},
  };
  expect_outcomes(outcome<read_logs_section, logs_section_serialize_pretty>, cases);
}

// timestamp is optional yet comes first in the array form, followed by level, source, message and
// location. An optional element that isn't there is passed over, so the length in the error is the
// index of the first required element not found. `[]` therefore reports 1, for level, and not 0;
// `[null]` reports 1 as well, and `[null,"warn"]` reports 2, for source. The shortest accepted
// array has four elements.
TEST(LogEntryJson, ReadsBothFormsAndRefusesWithPositions) {
  // level is an enum, given as a bare name or as an object whose single key is the name and whose
  // value is null. A null, number or array in its place gives `expected value` at its first
  // character, column 10, whereas a string field reports a wrong scalar at its last. With two
  // members the read fails at the comma, column 22, where the closing brace was due. Names are
  // neither trimmed nor case-folded, so `WARN` and ` warn` are unknown variants.
  const ReadCase cases[] = {
      {R"({"level":"warn","source":"s","message":"m"})",
       R"({"level":"warn","source":"s","message":"m"})"},
      {R"({"message":"m","timestamp":"","source":"s","level":"debug"})",
       R"({"timestamp":"","level":"debug","source":"s","message":"m"})"},
      {R"({"timestamp":null,"level":"error","source":"s","message":"m","location":null,"x":1})",
       R"({"level":"error","source":"s","message":"m"})"},
      {R"([null,"warn","s","m"])", R"({"level":"warn","source":"s","message":"m"})"},
      {R"(["t","warn","s","m","loc"])",
       R"({"timestamp":"t","level":"warn","source":"s","message":"m","location":"loc"})"},
      {R"({"level":{"warn":null},"source":"s","message":"m"})",
       R"({"level":"warn","source":"s","message":"m"})"},
      {R"({"level":"info","message":"m"})", R"(missing field `source` at line 1 column 30)"},
      {R"({})", R"(missing field `level` at line 1 column 2)"},
      {R"({"timestamp":null,"timestamp":"t"})",
       R"(duplicate field `timestamp` at line 1 column 29)"},
      {R"([])", R"(invalid length 1, expected struct LogEntry with 5 elements at line 1 column 2)"},
      {R"([null])",
       R"(invalid length 1, expected struct LogEntry with 5 elements at line 1 column 6)"},
      {R"([null,"warn"])",
       R"(invalid length 2, expected struct LogEntry with 5 elements at line 1 column 13)"},
      {R"([null,"warn","s"])",
       R"(invalid length 3, expected struct LogEntry with 5 elements at line 1 column 17)"},
      {R"([null,"warn","s","m",null,1])", R"(trailing characters at line 1 column 27)"},
      {R"({"level":"WARN"})",
       R"(unknown variant `WARN`, expected one of `error`, `warn`, `info`, `debug` at line 1 column 15)"},
      {R"({"level":"warning"})",
       R"(unknown variant `warning`, expected one of `error`, `warn`, `info`, `debug` at line 1 column 18)"},
      {R"({"level":""})",
       R"(unknown variant ``, expected one of `error`, `warn`, `info`, `debug` at line 1 column 11)"},
      {R"({"level":" warn"})",
       R"(unknown variant ` warn`, expected one of `error`, `warn`, `info`, `debug` at line 1 column 16)"},
      {R"({"level":null})", R"(expected value at line 1 column 10)"},
      {R"({"level":2})", R"(expected value at line 1 column 10)"},
      {R"({"level":["warn"]})", R"(expected value at line 1 column 10)"},
      {R"({"level":{"warn":1}})",
       R"(invalid type: integer `1`, expected unit at line 1 column 18)"},
      {R"({"level":{"warn":null,"info":null}})", R"(expected value at line 1 column 22)"},
      {R"({"level":{}})", R"(expected value at line 1 column 11)"},
      {R"({"level":{1:null}})", R"(key must be a string at line 1 column 11)"},
      {R"({"level":"info","source":"s","message":"m","location":5})",
       R"(invalid type: integer `5`, expected a string at line 1 column 55)"},
      {R"(null)", R"(invalid type: null, expected struct LogEntry at line 1 column 4)"},
  };
  expect_outcomes(outcome<read_log_entry, log_entry_serialize_pretty>, cases);
}

// The array order is proto, state, local, remote, pid, which puts the required pid after the
// optional remote. `["p","s","l"]` thus reports length 4 and not 3: remote at index 3 may be
// absent, and pid at index 4 is what fails. Adding a null for remote gives the same number, only
// at a later column. An array needs five elements to be accepted.
TEST(SocketEntryJson, ReadsBothFormsAndRefusesWithPositions) {
  // pid covers the whole u32 range: 4294967295 is read and 4294967296 refused by value. `-1` is
  // also refused by value, but `-0` is classed as floating point and so refused by type. When
  // several required fields are missing, the first in field order is named, at the closing brace:
  // `{"state":"s","local":"l"}` lacks proto and pid and reports proto at column 25.
  const ReadCase cases[] = {
      {R"({"proto":"p","state":"s","local":"l","pid":0})",
       R"({"proto":"p","state":"s","local":"l","pid":0})"},
      {R"({"pid":4294967295,"remote":"","local":"l","state":"s","proto":"p"})",
       R"({"proto":"p","state":"s","local":"l","remote":"","pid":4294967295})"},
      {R"({"proto":"p","state":"s","local":"l","remote":null,"pid":1,"owner":{"name":"x"}})",
       R"({"proto":"p","state":"s","local":"l","pid":1})"},
      {R"(["p","s","l",null,5])", R"({"proto":"p","state":"s","local":"l","pid":5})"},
      {R"(["p","s","l","r",5])", R"({"proto":"p","state":"s","local":"l","remote":"r","pid":5})"},
      {R"({"proto":"p","state":"s","local":"l","pid":4294967296})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 53)"},
      {R"({"proto":"p","state":"s","local":"l","pid":-1})",
       R"(invalid value: integer `-1`, expected u32 at line 1 column 45)"},
      {R"({"proto":"p","state":"s","local":"l","pid":7.0})",
       R"(invalid type: floating point `7.0`, expected u32 at line 1 column 46)"},
      {R"({"proto":"p","state":"s","local":"l","pid":-0})",
       R"(invalid type: floating point `-0.0`, expected u32 at line 1 column 45)"},
      {R"({"proto":"p","state":"s","local":"l","pid":"7"})",
       R"(invalid type: string "7", expected u32 at line 1 column 46)"},
      {R"({"state":"s","local":"l"})", R"(missing field `proto` at line 1 column 25)"},
      {R"({"proto":"p","state":"s","local":"l","PID":1})",
       R"(missing field `pid` at line 1 column 45)"},
      {R"({"proto":"p","state":"s","local":"l","pid":1,"pid":1})",
       R"(duplicate field `pid` at line 1 column 50)"},
      {R"({"proto":"p","state":"s","local":"l","remote":null,"remote":"r"})",
       R"(duplicate field `remote` at line 1 column 59)"},
      {R"([])",
       R"(invalid length 0, expected struct SocketEntry with 5 elements at line 1 column 2)"},
      {R"(["p"])",
       R"(invalid length 1, expected struct SocketEntry with 5 elements at line 1 column 5)"},
      {R"(["p","s"])",
       R"(invalid length 2, expected struct SocketEntry with 5 elements at line 1 column 9)"},
      {R"(["p","s","l"])",
       R"(invalid length 4, expected struct SocketEntry with 5 elements at line 1 column 13)"},
      {R"(["p","s","l",null])",
       R"(invalid length 4, expected struct SocketEntry with 5 elements at line 1 column 18)"},
      {R"(["p","s","l",null,1,2])", R"(trailing characters at line 1 column 21)"},
      {R"(null)", R"(invalid type: null, expected struct SocketEntry at line 1 column 4)"},
      {R"({"proto":null})", R"(invalid type: null, expected a string at line 1 column 13)"},
  };
  expect_outcomes(outcome<read_socket_entry, socket_entry_serialize_pretty>, cases);
}

// The array order is requests, sockets, total_requests, total_sockets, truncated. The case with
// `null,2` at the end shows that the two totals are not swapped: null leaves total_requests out
// and 2 lands in total_sockets. Records inside the lists may use the array form too and come back
// as objects, so `["GET","u"]` gains its member names and the default `failed`. Both lists are
// written even when empty, unlike absent totals.
TEST(NetworkSectionJson, ReadsBothFormsAndRefusesWithPositions) {
  // 18446744073709551615 is the largest 64-bit unsigned value and is still read as a total. One
  // more no longer fits an integer and is taken as floating point, so the refusal concerns the
  // type and shows the rounded `18446744073709552000.0`. The duplicate case has another member
  // between the two `requests` keys, which shows that repeats are found even when they aren't
  // adjacent.
  const ReadCase cases[] = {
      {R"({})", R"({"requests":[],"sockets":[],"truncated":false})"},
      {R"([])", R"({"requests":[],"sockets":[],"truncated":false})"},
      {R"({"truncated":true,"total_sockets":18446744073709551615,"total_requests":0})",
       R"({"requests":[],"sockets":[],"total_requests":0,"total_sockets":18446744073709551615,"truncated":true})"},
      {R"([[["GET","u"]],[["p","s","l",null,1]],null,2])",
       R"({"requests":[{"method":"GET","url":"u","failed":false}],"sockets":[{"proto":"p","state":"s","local":"l","pid":1}],"total_sockets":2,"truncated":false})"},
      {R"([[],[],null,null,false,1])", R"(trailing characters at line 1 column 24)"},
      {R"({"total_requests":-1})",
       R"(invalid value: integer `-1`, expected usize at line 1 column 20)"},
      {R"({"total_sockets":18446744073709551616})",
       R"(invalid type: floating point `18446744073709552000.0`, expected usize at line 1 column 37)"},
      {R"({"requests":null})", R"(invalid type: null, expected a sequence at line 1 column 16)"},
      {R"({"sockets":{}})", R"(invalid type: map, expected a sequence at line 1 column 11)"},
      {R"({"truncated":null})", R"(invalid type: null, expected a boolean at line 1 column 17)"},
      {R"({"requests":[],"sockets":[],"requests":[]})",
       R"(duplicate field `requests` at line 1 column 38)"},
      {R"({"sockets":[["p"]]})",
       R"(invalid length 1, expected struct SocketEntry with 5 elements at line 1 column 17)"},
      {R"({"requests":[null]})",
       R"(invalid type: null, expected struct NetRequest at line 1 column 17)"},
      {R"("net")",
       R"(invalid type: string "net", expected struct NetworkSection at line 1 column 5)"},
  };
  expect_outcomes(outcome<read_network_section, network_section_serialize_pretty>, cases);
}

// Only method and url are required, so a two-element array is complete. In the array form status
// is third, failed sixth, error seventh, headers eighth and body_preview ninth. null stands for
// absent in the optional fields, but not in failed or headers, which take their default only when
// the member is missing. Empty error and body_preview strings are written back, while an empty
// headers map is left out.
TEST(NetRequestJson, ReadsBothFormsAndRefusesWithPositions) {
  // Header names don't follow the duplicate rule for record fields: a repeated name is accepted
  // and the later value replaces the earlier one. Names differing in case stay apart and come back
  // sorted by character code, so `{"a":"1","a":"2","A":"3"}` becomes `{"A":"3","a":"2"}`, with `A`
  // (65) ahead of `a` (97). A repeated `status` fails even though the first was null, because the
  // key itself counts as seen.
  const ReadCase cases[] = {
      {R"(["GET","u"])", R"({"method":"GET","url":"u","failed":false})"},
      {R"({"method":"GET","url":"u","status":null,"error":"","body_preview":"","headers":{}})",
       R"({"method":"GET","url":"u","failed":false,"error":"","body_preview":""})"},
      {R"({"method":"GET","url":"u","headers":{"a":"1","a":"2","A":"3"}})",
       R"({"method":"GET","url":"u","failed":false,"headers":{"A":"3","a":"2"}})"},
      {R"({"method":"GET","url":"u","status":65535,"duration_ms":18446744073709551615,"bytes":0,"failed":true})",
       R"({"method":"GET","url":"u","status":65535,"duration_ms":18446744073709551615,"bytes":0,"failed":true})"},
      {R"(["GET","u",200,null,null,true,"Not Found",{"k":"v"},null])",
       R"({"method":"GET","url":"u","status":200,"failed":true,"error":"Not Found","headers":{"k":"v"}})"},
      {R"({"Method":{"deep":[1]},"method":"GET","url":"u"})",
       R"({"method":"GET","url":"u","failed":false})"},
      {R"(["GET"])",
       R"(invalid length 1, expected struct NetRequest with 9 elements at line 1 column 7)"},
      {R"([])",
       R"(invalid length 0, expected struct NetRequest with 9 elements at line 1 column 2)"},
      {R"(["GET","u",null,null,null,false,null,{},null,1])",
       R"(trailing characters at line 1 column 46)"},
      {R"({"Method":"GET","url":"u"})", R"(missing field `method` at line 1 column 26)"},
      {R"({"url":"u"})", R"(missing field `method` at line 1 column 11)"},
      {R"({"method":"GET"})", R"(missing field `url` at line 1 column 16)"},
      {R"({"method":"GET","url":"u","status":65536})",
       R"(invalid value: integer `65536`, expected u16 at line 1 column 40)"},
      {R"({"method":"GET","url":"u","status":-1})",
       R"(invalid value: integer `-1`, expected u16 at line 1 column 37)"},
      {R"({"method":"GET","url":"u","status":200.0})",
       R"(invalid type: floating point `200.0`, expected u16 at line 1 column 40)"},
      {R"({"method":"GET","url":"u","status":"200"})",
       R"(invalid type: string "200", expected u16 at line 1 column 40)"},
      {R"({"method":"GET","url":"u","duration_ms":-5})",
       R"(invalid value: integer `-5`, expected u64 at line 1 column 42)"},
      {R"({"method":"GET","url":"u","bytes":1.5e3})",
       R"(invalid type: floating point `1500.0`, expected u64 at line 1 column 39)"},
      {R"({"method":"GET","url":"u","status":null,"status":200})",
       R"(duplicate field `status` at line 1 column 48)"},
      {R"({"method":"GET","url":"u","failed":null})",
       R"(invalid type: null, expected a boolean at line 1 column 39)"},
      {R"({"method":"GET","url":"u","headers":null})",
       R"(invalid type: null, expected a map at line 1 column 40)"},
      {R"({"method":"GET","url":"u","headers":["a"]})",
       R"(invalid type: sequence, expected a map at line 1 column 36)"},
      {R"({"method":"GET","url":"u","headers":{"a":1}})",
       R"(invalid type: integer `1`, expected a string at line 1 column 42)"},
      {R"({"method":"GET","url":"u","error":false})",
       R"(invalid type: boolean `false`, expected a string at line 1 column 39)"},
      {R"(5)", R"(invalid type: integer `5`, expected struct NetRequest at line 1 column 1)"},
  };
  // status only has to fit a u16, so 65535 is read although it is no HTTP status code. A quoted
  // `"200"` is not converted to a number.
  expect_outcomes(outcome<read_net_request, net_request_serialize_pretty>, cases);
}

// total_count is not compared with the list: two items with a total of 1 are read and written back
// unchanged. The items in that case are identical and both are kept. A fault deep inside an item,
// such as null flags at column 59, fails the read of the whole section.
TEST(StorageSectionJson, ReadsBothFormsAndRefusesWithPositions) {
  // `[1]` is the array form of the section and not a list of items. Its first element stands for
  // items and must itself be an array, hence `expected a sequence` at column 2 and no mention of
  // StorageItem. For the same reason `[]` is a section with its defaults, and a list of items
  // needs a second pair of brackets.
  const ReadCase cases[] = {
      {R"({})", R"({"items":[],"truncated":false})"},
      {R"([])", R"({"items":[],"truncated":false})"},
      {R"({"items":[["env",null,"k","v"],["env",null,"k","v"]],"total_count":1})",
       R"({"items":[{"kind":"env","key":"k","value":"v"},{"kind":"env","key":"k","value":"v"}],"total_count":1,"truncated":false})"},
      {R"([[],0,true])", R"({"items":[],"total_count":0,"truncated":true})"},
      {R"([[],0,true,1])", R"(trailing characters at line 1 column 12)"},
      {R"({"items":null})", R"(invalid type: null, expected a sequence at line 1 column 13)"},
      {R"({"total_count":-1})",
       R"(invalid value: integer `-1`, expected usize at line 1 column 17)"},
      {R"({"total_count":null,"total_count":null})",
       R"(duplicate field `total_count` at line 1 column 33)"},
      {R"({"truncated":"yes"})",
       R"(invalid type: string "yes", expected a boolean at line 1 column 18)"},
      {R"({"items":[{"kind":"file","key":"k","value":"v","flags":null}]})",
       R"(invalid type: null, expected a sequence at line 1 column 59)"},
      {R"([1])", R"(invalid type: integer `1`, expected a sequence at line 1 column 2)"},
      {R"(false)",
       R"(invalid type: boolean `false`, expected struct StorageSection at line 1 column 5)"},
  };
  expect_outcomes(outcome<read_storage_section, storage_section_serialize_pretty>, cases);
}

// The array order is kind, scope, key, value, flags. scope at index 1 is optional, so `["file"]`
// already reports length 2, for key, and `["file",null]` reports the same. Once key is there the
// number moves to 3, for value. flags is last and may be left out, so four elements are enough.
TEST(StorageItemJson, ReadsBothFormsAndRefusesWithPositions) {
  // flags keeps order and repeats, so `["b","a","b"]` comes back as it was; an empty list is left
  // out and null is refused. An empty scope is kept, while a null one is dropped. The messages for
  // `Cookie` and `files` spell out the accepted kinds in order, so a name added to that list must
  // be added to both.
  const ReadCase cases[] = {
      {R"({"kind":"file","key":"k","value":"v"})", R"({"kind":"file","key":"k","value":"v"})"},
      {R"({"flags":["b","a","b"],"value":"v","key":"k","scope":"","kind":{"cookie":null}})",
       R"({"kind":"cookie","scope":"","key":"k","value":"v","flags":["b","a","b"]})"},
      {R"({"kind":"file","key":"k","value":"v","scope":null,"flags":[],"extra":{"n":{}}})",
       R"({"kind":"file","key":"k","value":"v"})"},
      {R"(["sqlite_table",null,"k","v"])", R"({"kind":"sqlite_table","key":"k","value":"v"})"},
      {R"(["env","s","k","v",["f"]])",
       R"({"kind":"env","scope":"s","key":"k","value":"v","flags":["f"]})"},
      {R"({})", R"(missing field `kind` at line 1 column 2)"},
      {R"({"kind":"file","value":"v"})", R"(missing field `key` at line 1 column 27)"},
      {R"({"kind":"file"})", R"(missing field `key` at line 1 column 15)"},
      {R"({"kind":"file","key":"k"})", R"(missing field `value` at line 1 column 25)"},
      {R"([])",
       R"(invalid length 0, expected struct StorageItem with 5 elements at line 1 column 2)"},
      {R"(["file"])",
       R"(invalid length 2, expected struct StorageItem with 5 elements at line 1 column 8)"},
      {R"(["file",null])",
       R"(invalid length 2, expected struct StorageItem with 5 elements at line 1 column 13)"},
      {R"(["file",null,"k"])",
       R"(invalid length 3, expected struct StorageItem with 5 elements at line 1 column 17)"},
      {R"(["file",null,"k","v",[],1])", R"(trailing characters at line 1 column 25)"},
      {R"({"kind":"file","key":"k","value":"v","flags":null})",
       R"(invalid type: null, expected a sequence at line 1 column 49)"},
      {R"({"kind":"Cookie"})",
       R"(unknown variant `Cookie`, expected one of `local_storage`, `session_storage`, `cookie`, `indexed_db`, `cache_storage`, `file`, `sqlite_table`, `env` at line 1 column 16)"},
      {R"({"kind":"files"})",
       R"(unknown variant `files`, expected one of `local_storage`, `session_storage`, `cookie`, `indexed_db`, `cache_storage`, `file`, `sqlite_table`, `env` at line 1 column 15)"},
      {R"({"kind":null})", R"(expected value at line 1 column 9)"},
      {R"({"kind":2})", R"(expected value at line 1 column 9)"},
      {R"({"kind":"file","kind":"file"})", R"(duplicate field `kind` at line 1 column 21)"},
      {R"({"scope":null,"scope":"s"})", R"(duplicate field `scope` at line 1 column 21)"},
      {R"(null)", R"(invalid type: null, expected struct StorageItem at line 1 column 4)"},
  };
  expect_outcomes(outcome<read_storage_item, storage_item_serialize_pretty>, cases);
}

// label is the only required field. A missing kind becomes native, but a null kind is refused,
// since the enum form allows only a name or a one-member object. The array order is label, kind,
// pid, exe, url, title, viewport, focus_ref, memory_bytes, extra. Zero and the empty string count
// as values and are written back, as pid, exe and memory_bytes show; null in an optional field is
// dropped, but extra must be a map.
TEST(TargetMetaJson, ReadsBothFormsAndRefusesWithPositions) {
  // `hybrid` is accepted on input but written as `cdp+native`, so a round trip keeps the meaning
  // and not the spelling. viewport is an array of exactly two u32 values; an object with width and
  // height is refused. After ten elements, an eleventh and a bare trailing comma get different
  // messages, both at column 50. In extra a repeated key keeps its last value and keys come back
  // sorted, whereas a repeated record field such as `pid` is an error.
  const ReadCase cases[] = {
      {R"({"label":"x"})", R"({"label":"x","kind":"native"})"},
      {R"(["x","cdp"])", R"({"label":"x","kind":"cdp"})"},
      {R"(["x"])", R"({"label":"x","kind":"native"})"},
      {R"({"label":"","kind":"hybrid"})", R"({"label":"","kind":"cdp+native"})"},
      {R"({"label":"x","kind":{"hybrid":null}})", R"({"label":"x","kind":"cdp+native"})"},
      {R"({"label":"x","kind":"mock","pid":null,"exe":null,"url":null,"title":null,"viewport":null,"focus_ref":null,"memory_bytes":null,"extra":{}})",
       R"({"label":"x","kind":"mock"})"},
      {R"(["x","cdp",0,"",null,"t",[800,600],"e1",0,{"b":"2","a":"1"}])",
       R"({"label":"x","kind":"cdp","pid":0,"exe":"","title":"t","viewport":[800,600],"focus_ref":"e1","memory_bytes":0,"extra":{"a":"1","b":"2"}})"},
      {R"({"label":"x","extra":{"a":"1","a":"2"},"Label":5})",
       R"({"label":"x","kind":"native","extra":{"a":"2"}})"},
      {R"([])",
       R"(invalid length 0, expected struct TargetMeta with 10 elements at line 1 column 2)"},
      {R"(["x","cdp",null,null,null,null,null,null,null,{},1])",
       R"(trailing characters at line 1 column 50)"},
      {R"(["x","cdp",null,null,null,null,null,null,null,{},])",
       R"(trailing comma at line 1 column 50)"},
      {R"({"kind":"cdp"})", R"(missing field `label` at line 1 column 14)"},
      {R"({"label":"x","kind":"CDP"})",
       R"(unknown variant `CDP`, expected one of `cdp`, `native`, `cdp+native`, `hybrid`, `mock` at line 1 column 25)"},
      {R"({"label":"x","kind":"Native"})",
       R"(unknown variant `Native`, expected one of `cdp`, `native`, `cdp+native`, `hybrid`, `mock` at line 1 column 28)"},
      {R"({"label":"x","kind":null})", R"(expected value at line 1 column 21)"},
      {R"({"label":"x","kind":true})", R"(expected value at line 1 column 21)"},
      {R"({"label":"x","kind":{"cdp":null,"x":null}})", R"(expected value at line 1 column 32)"},
      {R"({"label":"x","pid":-1})",
       R"(invalid value: integer `-1`, expected u32 at line 1 column 21)"},
      {R"({"label":"x","memory_bytes":-1})",
       R"(invalid value: integer `-1`, expected u64 at line 1 column 30)"},
      {R"({"label":"x","viewport":[800]})",
       R"(invalid length 1, expected a tuple of size 2 at line 1 column 29)"},
      {R"({"label":"x","viewport":[]})",
       R"(invalid length 0, expected a tuple of size 2 at line 1 column 26)"},
      {R"({"label":"x","viewport":[800,600,1]})", R"(trailing characters at line 1 column 34)"},
      {R"({"label":"x","viewport":[800,4294967296]})",
       R"(invalid value: integer `4294967296`, expected u32 at line 1 column 39)"},
      {R"({"label":"x","viewport":{"width":1,"height":2}})",
       R"(invalid type: map, expected a tuple of size 2 at line 1 column 24)"},
      {R"({"label":"x","extra":{"a":1}})",
       R"(invalid type: integer `1`, expected a string at line 1 column 27)"},
      {R"({"label":"x","extra":null})",
       R"(invalid type: null, expected a map at line 1 column 25)"},
      {R"({"label":"x","label":"y"})", R"(duplicate field `label` at line 1 column 20)"},
      {R"({"label":"x","pid":null,"pid":1})", R"(duplicate field `pid` at line 1 column 29)"},
      {R"(null)", R"(invalid type: null, expected struct TargetMeta at line 1 column 4)"},
  };
  expect_outcomes(outcome<read_target_meta, target_meta_serialize_pretty>, cases);
}

// The enum is the whole document here, so columns count from its first character. Unlike outcome,
// the two lambdas don't call finish(), so text after the value is not checked by this test. A kind
// that was read is turned back into its name, which lets success and failure be compared as
// strings.
TEST(EnumJson, ReadsNamesAndOneMemberObjects) {
  auto kind = [](std::string_view input) {
    json::Reader reader(input);
    auto read = read_target_kind(reader);
    return read ? std::string(target_kind_fmt(*read)) : read.error().text();
  };
  EXPECT_EQ(kind(R"("hybrid")"), "cdp+native");
  // Blanks are allowed before the object and around its colon.
  EXPECT_EQ(kind(R"( {"mock" : null} )"), "mock");
  // The empty name is a well-formed string, so it is refused as an unknown variant, at its closing
  // quote in column 2.
  EXPECT_EQ(kind(R"("")"),
            "unknown variant ``, expected one of `cdp`, `native`, `cdp+native`, `hybrid`, "
            "`mock` at line 1 column 2");
  auto storage = [](std::string_view input) {
    json::Reader reader(input);
    auto read = read_storage_kind(reader);
    return read ? std::string(storage_kind_name(*read)) : read.error().text();
  };
  EXPECT_EQ(storage(R"({"indexed_db":null})"), "indexed_db");
  // A value that is neither a string nor an object is refused at its first character, hence column
  // 1, where the record readers report a lone null at column 4.
  EXPECT_EQ(storage("null"), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace vistrel::model
