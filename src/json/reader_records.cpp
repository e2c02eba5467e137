// The typed half of the reader: scalars of a kind, containers, records, unit enums and
// dynamic values, with the refusal texts of each.

#include <fmt/format.h>

#include <bitset>
#include <cassert>
#include <limits>

#include "json/found_text.hpp"
#include "json/number_text.hpp"
#include "json/reader.hpp"

namespace vistrel::json {
namespace {

// Turns the JSON text at the reader's position into typed results or a refusal that names what was
// found, and assembles dynamic values. Reads begin with skip_whitespace, which yields the next
// byte unconsumed (negative at the end of the input), and that byte picks the path. Container
// reads follow one order: enter at the bracket, next_element or next_key before a member, then the
// member's value, and at the closer leave with end_seq or end_map. The position, the remaining
// depth and the string buffer are shared by these calls, so a string view must be used up before
// the next read. Errors pass straight up through the callers.
constexpr std::string_view kEofValue = "EOF while parsing a value";

// Takes an int so that the negative end-of-input mark can be passed in and simply fails the test.
// A minus sign counts as a start; whether digits follow is for the number parser to refuse.
bool starts_number(int byte) { return byte == '-' || (byte >= '0' && byte <= '9'); }

}  // namespace

// Found texts ----------------------------------------------------------------------------------

namespace {

std::string number_found_text(std::uint64_t magnitude) {
  return fmt::format("integer `{}`", magnitude);
}

}  // namespace

// Reads the offending value where a scalar was due, to name it in the message; containers are
// named without being read, so the position stays before their bracket.
ReadError Reader::invalid_type_here(std::string_view expected) {
  // The value is really parsed, so a malformed one reports its own error instead of the type
  // mismatch: for a string due where `nul` stands, the caller gets the error of check_ident. For a
  // well-formed scalar the position ends up just after it.
  const int first = skip_whitespace();
  std::string found;
  if (first < 0) return peek_error(std::string(kEofValue));
  if (first == 'n' || first == 't' || first == 'f') {
    static constexpr std::string_view kRest[] = {"ull", "rue", "alse"};
    const std::size_t which = first == 'n' ? 0 : first == 't' ? 1 : 2;
    // Steps over the first letter, as check_ident is given just the rest of the word.
    ++index_;
    if (auto ident = check_ident(kRest[which]); !ident) return std::move(ident).error();
    found = which == 0 ? "null" : which == 1 ? "boolean `true`" : "boolean `false`";
  } else if (first == '"') {
    ++index_;
    auto text = parse_string_view();
    if (!text) return std::move(text).error();
    // The text may lie in the reader's buffer, so it is copied into the message before anything
    // else is read.
    found = "string " + quoted_for_message(*text);
  } else if (starts_number(first)) {
    auto number = parse_number_here();
    if (!number) return std::move(number).error();
    if (number->kind == Number::Kind::floating) {
      found = "floating point `";
      append_plain_decimal(found, number->floating);
      found += '`';
    } else if (number->kind == Number::Kind::negative_integer) {
      found = fmt::format("integer `{}`", number->negative);
    } else {
      found = number_found_text(number->magnitude);
    }
  } else if (first == '[' || first == '{') {
    found = first == '[' ? "sequence" : "map";
  } else {
    // Reached for a byte that starts no value, such as `]` or `,`: a syntax error, so the expected
    // kind is not mentioned.
    return peek_error("expected value");
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Serves the two whole-number kinds; the integer readers send a floating number to
// invalid_type_here instead. By then the number has been consumed, so the error stands after its
// last digit.
ReadError Reader::invalid_value(const Number& number, std::string_view expected) const {
  const std::string found = number.kind == Number::Kind::negative_integer
                                ? fmt::format("integer `{}`", number.negative)
                                : number_found_text(number.magnitude);
  return error(fmt::format("invalid value: {}, expected {}", found, expected));
}

// Scalars --------------------------------------------------------------------------------------

ReadResult<std::string> Reader::read_string() {
  // Copies the text out at once, so the result stays valid when later reads overwrite the reader's
  // buffer.
  auto text = read_string_view();
  if (!text) return base::fail(std::move(text).error());
  return std::string(*text);
}

ReadResult<std::string_view> Reader::read_string_view() {
  if (skip_whitespace() != '"') return base::fail(invalid_type_here("a string"));
  // parse_string_view expects the opening quote to be consumed already.
  ++index_;
  return parse_string_view();
}

// Moves past whitespace but not past the value, so a following read meets the same byte. One byte
// decides: `nope` is reported as null here, and the later read refuses it. The end of the input
// lands in the default branch and gives none.
Reader::Next Reader::peek_next() {
  const int first = skip_whitespace();
  switch (first) {
    case 'n':
      return Next::null;
    case 't':
    case 'f':
      return Next::boolean;
    case '"':
      return Next::string;
    case '[':
      return Next::array;
    case '{':
      return Next::object;
    default:
      return starts_number(first) ? Next::number : Next::none;
  }
}

ReadResult<bool> Reader::read_bool() {
  const int first = skip_whitespace();
  if (first != 't' && first != 'f') return base::fail(invalid_type_here("a boolean"));
  ++index_;
  if (auto ident = check_ident(first == 't' ? "rue" : "alse"); !ident) {
    return base::fail(std::move(ident).error());
  }
  return first == 't';
}

// A whole number above max, or a negative one, is the right type with a wrong value: for u16,
// 70000 gives "invalid value: integer `70000`, expected u16". A floating number is the wrong type
// and is refused through the other text.
ReadResult<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  if (!starts_number(skip_whitespace())) return base::fail(invalid_type_here(expected));
  const std::size_t start = index_;
  auto number = parse_number_here();
  if (!number) return base::fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      if (number->magnitude <= max) return number->magnitude;
      return base::fail(invalid_value(*number, expected));
    case Number::Kind::negative_integer:
      return base::fail(invalid_value(*number, expected));
    case Number::Kind::floating:
      break;
  }
  // Goes back to the number's first byte, because invalid_type_here parses the value itself to
  // name it: 1.5 for u16 becomes "invalid type: floating point `1.5`, expected u16". Without the
  // reset it would look at whatever follows the number.
  index_ = start;
  return base::fail(invalid_type_here(expected));
}

// Same scheme as read_unsigned, with non-negative numbers held against max and negative ones
// against min. For i32, 2147483648 exceeds max 2147483647 and gives an invalid value, while
// -2147483648 equals min and is accepted.
ReadResult<std::int64_t> Reader::read_signed(std::int64_t min, std::int64_t max,
                                             std::string_view expected) {
  if (!starts_number(skip_whitespace())) return base::fail(invalid_type_here(expected));
  const std::size_t start = index_;
  auto number = parse_number_here();
  if (!number) return base::fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      if (number->magnitude <= static_cast<std::uint64_t>(max)) {
        return static_cast<std::int64_t>(number->magnitude);
      }
      return base::fail(invalid_value(*number, expected));
    case Number::Kind::negative_integer:
      if (number->negative >= min) return number->negative;
      return base::fail(invalid_value(*number, expected));
    case Number::Kind::floating:
      break;
  }
  // Rewound for the same reason as in read_unsigned: the number is parsed a second time for the
  // message.
  index_ = start;
  return base::fail(invalid_type_here(expected));
}

namespace {

// The cast loses nothing as long as the wide read was bounded by the limits of T; the callers
// below pass exactly those as the range. Errors pass through unchanged.
template <class T>
ReadResult<T> narrow(ReadResult<std::uint64_t>&& wide) {
  if (!wide) return base::fail(std::move(wide).error());
  return static_cast<T>(*wide);
}

template <class T>
ReadResult<T> narrow(ReadResult<std::int64_t>&& wide) {
  if (!wide) return base::fail(std::move(wide).error());
  return static_cast<T>(*wide);
}

}  // namespace

ReadResult<std::uint16_t> Reader::read_u16() {
  return narrow<std::uint16_t>(read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16"));
}
ReadResult<std::uint32_t> Reader::read_u32() {
  return narrow<std::uint32_t>(read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32"));
}
ReadResult<std::uint64_t> Reader::read_u64() {
  return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}
ReadResult<std::size_t> Reader::read_usize() {
  return narrow<std::size_t>(read_unsigned(std::numeric_limits<std::size_t>::max(), "usize"));
}
ReadResult<std::int32_t> Reader::read_i32() {
  return narrow<std::int32_t>(read_signed(std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max(), "i32"));
}
ReadResult<std::int64_t> Reader::read_i64() {
  return read_signed(std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max(), "i64");
}

ReadResult<double> Reader::read_f64() {
  if (!starts_number(skip_whitespace())) return base::fail(invalid_type_here("f64"));
  auto number = parse_number_here();
  if (!number) return base::fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      // Whole numbers beyond 2^53 may be rounded by the conversion: 9007199254740993 has no exact
      // double and becomes 9007199254740992.
      return static_cast<double>(number->magnitude);
    case Number::Kind::negative_integer:
      return static_cast<double>(number->negative);
    case Number::Kind::floating:
      break;
  }
  return number->floating;
}

// An `n` commits to null, so a misspelt `nul` is an error and not false. At the end of the input
// the answer is false, which leaves the EOF error to the caller's next read.
ReadResult<bool> Reader::read_null() {
  if (skip_whitespace() != 'n') return false;
  ++index_;
  if (auto ident = check_ident("ull"); !ident) return base::fail(std::move(ident).error());
  return true;
}

ReadResult<std::optional<std::string>> Reader::read_optional_string() {
  return read_optional(*this, [](Reader& reader) { return reader.read_string(); });
}

ReadResult<std::optional<std::uint64_t>> Reader::read_optional_u64() {
  return read_optional(*this, [](Reader& reader) { return reader.read_u64(); });
}

// Containers -----------------------------------------------------------------------------------

// At an opening bracket, before consuming it.
Status Reader::enter() {
  // Compares with 1 and not 0 because the limit is the level that is refused: with 3 remaining,
  // two nested containers are entered (3 to 2, 2 to 1) and the third is refused. A limit of 0
  // stops here too, before the decrement could wrap. The bracket is still unread when the error is
  // made.
  if (remaining_depth_ <= 1) return base::fail(peek_error("recursion limit exceeded"));
  --remaining_depth_;
  ++index_;
  return {};
}

// Steps over the separator before the next member of a list or an object: the member's first
// byte, or MEMBERS_CLOSED when the closer is next.
ReadResult<int> Reader::next_member(bool& first, char closer, const char* separator_error,
                                    const char* eof_error) {
  // `first` starts true for a container and turns false at its first member. So `[1 2]` gives
  // separator_error at the 2, `[1,]` gives "trailing comma", `[` and `[1` give eof_error, and
  // `[1,` gives the EOF text for a value.
  int next = skip_whitespace();
  if (next == closer) return MEMBERS_CLOSED;
  if (next == ',' && !first) {
    ++index_;
    next = skip_whitespace();
  } else if (next >= 0) {
    // A comma before the first member, as in `[,1]`, comes here as well and is returned as if it
    // began the member: an element reader then refuses it as no value, and next_key as no string.
    if (!first) return base::fail(peek_error(separator_error));
    first = false;
  } else {
    return base::fail(peek_error(eof_error));
  }
  // The closer was ruled out above for the first byte, so finding it here means that a comma was
  // just stepped over.
  if (next == closer) return base::fail(peek_error("trailing comma"));
  if (next < 0) return base::fail(peek_error(std::string(kEofValue)));
  return next;
}

// true: an element follows (the reader stands at it); false: the closing bracket is next.
ReadResult<bool> Reader::next_element(bool& first) {
  auto next = next_member(first, ']', "expected `,` or `]`", "EOF while parsing a list");
  if (!next) return base::fail(std::move(next).error());
  return *next != MEMBERS_CLOSED;
}

// true: a key follows (the reader stands at its quote); false: the closing brace is next.
ReadResult<bool> Reader::next_key(bool& first) {
  auto next = next_member(first, '}', "expected `,` or `}`", "EOF while parsing an object");
  if (!next) return base::fail(std::move(next).error());
  // MEMBERS_CLOSED is negative and differs from the end-of-input mark, so it cannot be confused
  // with a byte of the input.
  if (*next == MEMBERS_CLOSED) return false;
  if (*next == '"') return true;
  return base::fail(peek_error("key must be a string"));
}

Status Reader::parse_colon() {
  const int next = skip_whitespace();
  if (next == ':') {
    ++index_;
    return {};
  }
  if (next < 0) return base::fail(peek_error("EOF while parsing an object"));
  return base::fail(peek_error("expected `:`"));
}

// After the elements that were wanted: the closing bracket must follow.
Status Reader::end_seq() {
  // Matters most to tuples and records given as arrays, which stop asking for elements once they
  // have enough, so that anything may follow. After read_seq's loop the closing bracket is already
  // known to be next.
  int next = skip_whitespace();
  if (next == ']') {
    ++index_;
    return {};
  }
  if (next == ',') {
    // Looks beyond the comma to tell the cases apart: when two elements were wanted, `[1,2,]` has
    // a trailing comma and `[1,2,3]` trailing characters.
    ++index_;
    next = skip_whitespace();
    return base::fail(peek_error(next == ']' ? "trailing comma" : "trailing characters"));
  }
  if (next < 0) return base::fail(peek_error("EOF while parsing a list"));
  return base::fail(peek_error("trailing characters"));
}

Status Reader::end_map() {
  const int next = skip_whitespace();
  if (next == '}') {
    ++index_;
    return {};
  }
  if (next == ',') return base::fail(peek_error("trailing comma"));
  if (next < 0) return base::fail(peek_error("EOF while parsing an object"));
  return base::fail(peek_error("trailing characters"));
}

Status Reader::read_seq(std::string_view expected, ElementFn element_fn) {
  if (skip_whitespace() != '[') return base::fail(invalid_type_here(expected));
  if (auto entered = enter(); !entered) return entered;
  bool first = true;
  for (;;) {
    // next_element must run before each element, since it consumes the comma. An element_fn that
    // leaves its value unread makes the next round fail with "expected `,` or `]`".
    auto more = next_element(first);
    if (!more) return base::fail(std::move(more).error());
    if (!*more) break;
    if (auto element = element_fn(*this); !element) return element;
  }
  // Gives back the level taken by enter, so that sibling containers do not add up towards the
  // limit. The error returns above skip this, as a failed reader is not read any further.
  leave();
  return end_seq();
}

Status Reader::read_tuple(std::size_t size, ElementFn element_fn) {
  const std::string expected = fmt::format("a tuple of size {}", size);
  if (skip_whitespace() != '[') return base::fail(invalid_type_here(expected));
  if (auto entered = enter(); !entered) return entered;
  bool first = true;
  std::size_t count = 0;
  // The count is tested before next_element, so once size elements are read the rest is left for
  // end_seq to judge. With size 0 the loop does not run and only `[]` passes.
  for (; count < size; ++count) {
    auto more = next_element(first);
    if (!more) return base::fail(std::move(more).error());
    if (!*more) break;
    if (auto element = element_fn(*this); !element) return element;
  }
  leave();
  auto end = end_seq();
  // A short count means that the loop stopped at the closing bracket, so end_seq has succeeded and
  // consumed it. For `[1]` with size 2 the message is "invalid length 1, expected a tuple of size
  // 2".
  if (count < size) {
    // Reported where the closing bracket left the reader.
    return base::fail(error(fmt::format("invalid length {}, expected {}", count, expected)));
  }
  return end;
}

Status Reader::read_object(std::string_view expected, MemberFn member_fn) {
  if (skip_whitespace() != '{') return base::fail(invalid_type_here(expected));
  if (auto entered = enter(); !entered) return entered;
  bool first = true;
  // Keys go through this local buffer and not the reader's own, because member_fn still holds the
  // key while it reads the value, and that read may overwrite the reader's buffer. Nested
  // read_object calls have a buffer of their own.
  std::string copy;
  for (;;) {
    auto more = next_key(first);
    if (!more) return base::fail(std::move(more).error());
    if (!*more) break;
    auto key = parse_string_here(copy);
    if (!key) return base::fail(std::move(key).error());
    if (auto colon = parse_colon(); !colon) return colon;
    if (auto member = member_fn(*key, *this); !member) return member;
  }
  leave();
  return end_map();
}

ReadResult<std::map<std::string, std::string>> Reader::read_string_map() {
  std::map<std::string, std::string> map;
  auto status = read_object("a map", [&map](std::string_view key, Reader& reader) -> Status {
    auto value = reader.read_string();
    if (!value) return base::fail(std::move(value).error());
    // The key view ends with the callback, hence the copy. With {"a":"1","a":"2"} the map ends up
    // holding "2".
    map.insert_or_assign(std::string(key), std::move(*value));
    return {};
  });
  if (!status) return base::fail(std::move(status).error());
  return map;
}

ReadResult<std::vector<std::string>> Reader::read_string_list() {
  return read_list(*this, [](Reader& reader) { return reader.read_string(); });
}

// Unit enums -----------------------------------------------------------------------------------

// At the quote of a name.
ReadResult<std::size_t> Reader::read_variant_name(std::span<const std::string_view> names) {
  ++index_;
  auto name = parse_string_view();
  if (!name) return base::fail(std::move(name).error());
  // The name may be a view into the reader's buffer; it is compared and, if unknown, formatted
  // into the message before anything else is read.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) return i;
  }
  if (names.empty()) {
    return base::fail(error(fmt::format("unknown variant `{}`, there are no variants", *name)));
  }
  return base::fail(error(
      fmt::format("unknown variant `{}`, expected {}", *name, one_of(names.data(), names.size()))));
}

// After the opening brace: {"name": null}.
ReadResult<std::size_t> Reader::read_enum_object(std::span<const std::string_view> names) {
  // Takes exactly one member. `{}` is refused with "expected value", and so is a comma or a second
  // member after the null.
  const int quote = skip_whitespace();
  if (quote < 0) return base::fail(peek_error(std::string(kEofValue)));
  if (quote == '}') return base::fail(peek_error("expected value"));
  if (quote != '"') return base::fail(peek_error("key must be a string"));
  auto index = read_variant_name(names);
  if (!index) return index;
  if (auto colon = parse_colon(); !colon) return base::fail(std::move(colon).error());
  const int value = skip_whitespace();
  // Values other than null are named in the refusal: {"a":1} gives "invalid type: integer `1`,
  // expected unit".
  if (value != 'n') return base::fail(invalid_type_here("unit"));
  ++index_;
  if (auto ident = check_ident("ull"); !ident) return base::fail(std::move(ident).error());
  const int close = skip_whitespace();
  if (close == '}') {
    ++index_;
    return index;
  }
  return base::fail(peek_error(close < 0 ? "EOF while parsing an object" : "expected value"));
}

ReadResult<std::size_t> Reader::read_unit_enum(std::span<const std::string_view> names) {
  const int first = skip_whitespace();
  if (first == '"') return read_variant_name(names);
  if (first < 0) return base::fail(peek_error(std::string(kEofValue)));
  // Other kinds get the plain syntax text here, not "invalid type": a bare 5 is refused with
  // "expected value".
  if (first != '{') return base::fail(peek_error("expected value"));
  if (auto entered = enter(); !entered) return base::fail(std::move(entered).error());
  auto index = read_enum_object(names);
  leave();
  return index;
}

// Records --------------------------------------------------------------------------------------

namespace {

// Returns the number of fields when the key is unknown; callers must test for that before using
// the result as an index. The search is linear, and a record has at most 64 fields.
std::size_t find_field(const RecordSpec& record_spec, std::string_view key) {
  for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
    if (record_spec.fields[i].key == key) return i;
  }
  return record_spec.fields.size();
}

}  // namespace

Status Reader::read_record_object(const RecordSpec& record_spec, FieldFn field_fn) {
  // One bit per field index, which is where the limit of 64 fields comes from.
  std::bitset<64> seen;
  bool first = true;
  for (;;) {
    auto more = next_key(first);
    if (!more) return base::fail(std::move(more).error());
    if (!*more) break;
    ++index_;
    auto key = parse_string_view();
    if (!key) return base::fail(std::move(key).error());
    // The key view is turned into an index right away, because skipping or reading the value may
    // overwrite the buffer behind it.
    const std::size_t field = find_field(record_spec, *key);
    // The bounds test has to come first: an unknown key yields fields.size(), which can be 64 and
    // so outside the bitset. Repeated unknown keys are therefore not refused.
    if (field < record_spec.fields.size() && seen[field]) {
      // Moves the reported position over the whitespace after the repeated key, to the byte where
      // the colon is due.
      skip_whitespace();
      return base::fail(error(fmt::format("duplicate field `{}`", record_spec.fields[field].key)));
    }
    if (auto colon = parse_colon(); !colon) return colon;
    if (field == record_spec.fields.size()) {
      if (auto skipped = skip_value(); !skipped) return skipped;
      continue;
    }
    // Marked before the value is read, so a field counts as present even when its value is null;
    // whether null is acceptable is up to field_fn.
    seen[field] = true;
    if (auto value = field_fn(field, *this); !value) return value;
  }
  leave();
  auto end = end_map();
  // The loop above ended at the closing brace, so end_map has consumed it by now. Required fields
  // are checked in field order, so with several missing the one with the lowest index is named.
  for (std::size_t i = 0; i < record_spec.fields.size(); ++i) {
    if (record_spec.fields[i].required && !seen[i]) {
      // Reported where the closing brace left the reader.
      return base::fail(error(fmt::format("missing field `{}`", record_spec.fields[i].key)));
    }
  }
  return end;
}

Status Reader::read_record_array(const RecordSpec& record_spec, FieldFn field_fn) {
  bool first = true;
  std::size_t field = 0;
  // Element position is field index here. When the fields run out the loop stops without looking
  // further, and end_seq refuses an extra element.
  for (; field < record_spec.fields.size(); ++field) {
    auto more = next_element(first);
    if (!more) return base::fail(std::move(more).error());
    if (!*more) break;
    if (auto value = field_fn(field, *this); !value) return value;
  }
  leave();
  auto end = end_seq();
  // Continues from the first field that got no element. The number in the message is the index of
  // the first required field among those: with a required, b optional and c required, `[1]` passes
  // over b and reports "invalid length 2".
  for (; field < record_spec.fields.size(); ++field) {
    if (record_spec.fields[field].required) {
      return base::fail(error(fmt::format("invalid length {}, expected struct {} with {} elements",
                                          field, record_spec.name, record_spec.fields.size())));
    }
  }
  return end;
}

Status Reader::read_record(const RecordSpec& record_spec, FieldFn field_fn) {
  assert(record_spec.fields.size() <= 64);
  const int first = skip_whitespace();
  if (first != '[' && first != '{') {
    return base::fail(invalid_type_here(fmt::format("struct {}", record_spec.name)));
  }
  if (auto entered = enter(); !entered) return entered;
  return first == '{' ? read_record_object(record_spec, field_fn)
                      : read_record_array(record_spec, field_fn);
}

// Dynamic values -------------------------------------------------------------------------------

// A scalar at the reader's position (whitespace skipped), handed to put as what its Value is
// made of, so that the Value can be made in place.
template <class Put>
Status Reader::read_scalar(int first, Put&& put) {
  // put is called once on success and not at all on failure. It must accept nullptr, bool,
  // string_view, uint64_t, int64_t and double, which is why the callers pass generic lambdas.
  switch (first) {
    case -1:
      return base::fail(peek_error(std::string(kEofValue)));
    case 'n':
    case 't':
    case 'f': {
      ++index_;
      const std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
      if (auto ident = check_ident(rest); !ident) return base::fail(std::move(ident).error());
      if (first == 'n') {
        put(nullptr);
      } else {
        put(first == 't');
      }
      return {};
    }
    case '"': {
      ++index_;
      auto text = parse_string_view();
      if (!text) return base::fail(std::move(text).error());
      // The view may point into the reader's buffer, so put has to take what it needs from it
      // during this call.
      put(*text);
      return {};
    }
    default:
      break;
  }
  if (!starts_number(first)) return base::fail(peek_error("expected value"));
  auto number = parse_number_here();
  if (!number) return base::fail(std::move(number).error());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      put(number->magnitude);
      break;
    case Number::Kind::negative_integer:
      put(number->negative);
      break;
    case Number::Kind::floating:
      put(number->floating);
      break;
  }
  return {};
}

// A container being read by read_value. The slot of each depth serves its containers in turn,
// and finished values are built in place in their parent, so that no value is moved twice.
struct Reader::OpenContainer {
  bool is_array = true;
  bool first = true;
  Value::Array elements;
  Value::Object members;
  std::string key;  // of the member being read, in objects

  void open(bool array) {
    is_array = array;
    first = true;
    // A slot may still hold the moved-from contents of its previous container; clearing brings
    // both back to a known empty state before reuse.
    elements.clear();
    members.clear();
  }

  // A further element or member value, given as a Value or as the contents of a finished
  // container. A repeated key keeps the later value.
  template <class Content>
  void add(Content&& content) {
    if (is_array) {
      elements.emplace_back(std::forward<Content>(content));
      return;
    }
    // try_emplace leaves its arguments untouched when the key is already there, so content can be
    // forwarded a second time below: {"a":1,"a":2} ends with 2. When it inserts, key is moved
    // from, and advance_in assigns it anew before the next member.
    auto [slot, inserted] = members.try_emplace(std::move(key), std::forward<Content>(content));
    if (!inserted) slot->second = Value(std::forward<Content>(content));
  }

  void close_into(OpenContainer& parent) {
    if (is_array) {
      parent.add(std::move(elements));
    } else {
      parent.add(std::move(members));
    }
  }

  Value close() { return is_array ? Value(std::move(elements)) : Value(std::move(members)); }
};

// Moves on inside the innermost open container: true when a further element or member value is
// due, false when the container's closing bracket has been read.
ReadResult<bool> Reader::advance_in(OpenContainer& open) {
  if (open.is_array) {
    auto more = next_element(open.first);
    // Hands back both an error and a true answer as they are; what remains is the false answer,
    // with the closing bracket next.
    if (!more || *more) return more;
    leave();
    if (auto end = end_seq(); !end) return base::fail(std::move(end).error());
    return false;
  }
  auto more = next_key(open.first);
  if (!more) return more;
  if (*more) {
    ++index_;
    auto key = parse_string_view();
    if (!key) return base::fail(std::move(key).error());
    // Copied into the slot because the key is needed after its value has been read, by which time
    // the view may be overwritten. The string belongs to this depth, so keys of inner objects do
    // not disturb it.
    open.key.assign(*key);
    if (auto colon = parse_colon(); !colon) return base::fail(std::move(colon).error());
    return true;
  }
  leave();
  if (auto end = end_map(); !end) return base::fail(std::move(end).error());
  return false;
}

// Iterative, so that a generous depth limit cannot exhaust the stack. open[0, depth) are the
// containers being read, outermost first. While the kept member is read, nothing below the
// outermost object is built: its values go through the same checks and are dropped.
ReadResult<Value> Reader::read_value_keeping(std::string_view key,
                                             std::optional<std::string_view>* kept) {
  // Grows to the deepest nesting met and does not shrink; `depth`, not the vector's size, says how
  // many slots are in use.
  std::vector<OpenContainer> open;
  std::size_t depth = 0;
  bool keeping = false;
  std::size_t kept_start = 0;
  // Runs when the reader is just past the kept value. In {"a":1,"b":[2,3]} with key b, kept_start
  // is 11 and index_ is 16, which gives the 5 bytes `[2,3]`. The null goes in under the key still
  // stored in open[0]. A repeated key comes here again and overwrites the text.
  auto finish_kept = [&] {
    *kept = input_.substr(kept_start, index_ - kept_start);
    open[0].add(nullptr);
    keeping = false;
  };
  for (;;) {
    const int first = skip_whitespace();
    // Tested before the value's first byte is consumed and after whitespace, so the text starts
    // exactly at the value. Depth 1 limits the match to members of the outermost object: the same
    // key further down is read normally.
    if (kept != nullptr && depth == 1 && !open[0].is_array && open[0].key == key) {
      keeping = true;
      kept_start = index_;
    }
    if (first == '[' || first == '{') {
      if (auto entered = enter(); !entered) return base::fail(std::move(entered).error());
      // May reallocate the vector, so references to slots are taken anew after this point and not
      // carried over from one round to the next.
      if (depth == open.size()) open.emplace_back();
      open[depth++].open(first == '[');
    } else {
      // A scalar document ends the read here, without touching the closing loop, which needs an
      // open container.
      if (depth == 0) {
        Value scalar;
        auto read = read_scalar(first, [&](auto content) { scalar = Value(content); });
        if (!read) return base::fail(std::move(read).error());
        return scalar;
      }
      OpenContainer& innermost = open[depth - 1];
      // While keeping, the scalar is still parsed in full, so its errors come up as usual; only
      // the result is dropped.
      auto read = keeping ? read_scalar(first, [](auto) {})
                          : read_scalar(first, [&](auto content) { innermost.add(content); });
      if (!read) return base::fail(std::move(read).error());
      // A kept scalar is complete at once. A kept container has raised depth to 2 or more and is
      // finished in the loop below, when depth is back to 1.
      if (keeping && depth == 1) finish_kept();
    }
    // Close every container that ends here, until one wants a further value.
    for (;;) {
      OpenContainer& innermost = open[depth - 1];
      // Also handles a container that has just been opened: for `[]` the first call finds the
      // closer and the container is closed empty. After the 1 in `[[1]]` this loop runs twice,
      // closing the inner list into the outer one and then returning.
      auto more = advance_in(innermost);
      if (!more) return base::fail(std::move(more).error());
      if (*more) break;
      if (--depth == 0) return innermost.close();
      // A container that closes inside the kept member at a greater depth matches neither branch:
      // it was checked and is simply forgotten, and its slot is free for the next one.
      if (!keeping) {
        innermost.close_into(open[depth - 1]);
      } else if (depth == 1) {
        finish_kept();
      }
    }
  }
}

// A null kept pointer turns keeping off, so the empty key passed here is not compared with
// anything.
ReadResult<Value> Reader::read_value() { return read_value_keeping({}, nullptr); }

ReadResult<Value> Reader::read_value_keeping(std::string_view key,
                                             std::optional<std::string_view>& kept) {
  // Clears a text left by an earlier call, so that an absent member, or a document that is no
  // object, leaves nothing. The text is set as soon as the member ends, so it may be present even
  // when the read fails further on.
  kept.reset();
  return read_value_keeping(key, &kept);
}

ReadResult<Value> parse_value(std::string_view input, ReaderOptions options) {
  return parse_document(input, options, [](Reader& reader) { return reader.read_value(); });
}

ReadResult<Value> parse_value_keeping(std::string_view input, ReaderOptions options,
                                      std::string_view key, std::optional<std::string_view>& kept) {
  // The kept text is a view into input, so input must stay alive for as long as kept is used, not
  // just for this call.
  return parse_document(input, options,
                        [&](Reader& reader) { return reader.read_value_keeping(key, kept); });
}

}  // namespace vistrel::json
