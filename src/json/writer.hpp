#pragma once

// JSON writers that append to a caller's string. Writing into memory cannot fail, so nothing
// here returns an error.
//
// Strings are escaped minimally: only '"', '\\' and U+0000..U+001F (\b \t \n \f \r, the others
// as \u00xx with lower-case hex); everything else, '/' DEL and non-ASCII included, is written
// as it is. Bytes that are not valid UTF-8 are written as U+FFFD, so the output is always
// valid JSON.

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace vistrel::json {

// A streaming writer. The caller drives it in document order: key() before every member value
// of an object, a value (scalar or container) after every key. The writer does not check that
// order; a misordered call gives misformed output, never undefined behaviour.
class Writer {
 public:
  // pretty: every member and element on its own line, indented two spaces per level, ": "
  // between key and value, "{}" / "[]" for empty containers, no final line break.
  // compact: no whitespace at all.
  enum class Layout { pretty, compact };

  // out must outlive the writer; output is appended to what it already holds.
  explicit Writer(std::string& out, Layout layout = Layout::pretty);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool flag);
  void null();
  void integer(std::int64_t number);
  void unsigned_integer(std::uint64_t number);
  // As format_number; non-finite numbers are written as null.
  void number(double number);
  // Any value, recursively, in this writer's layout.
  void value(const Value& value);

  std::string& output() { return out_; }

 private:
  void begin_value();
  void open(char bracket);
  void close(char bracket);
  void line_break();

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  bool has_member_ = false;
  std::size_t depth_ = 0;
};

// The text of a double: the shortest decimal that reads back to the same double, in fixed
// notation with at least one digit after the point when 1e-5 <= |x| < 1e16 ("3.0", "0.25"),
// otherwise as digit, point and digits when there are more, "e", sign and exponent ("1e+16",
// "1.5e-7"). Zero is "0.0" ("-0.0" for negative zero); non-finite numbers give "null".
std::string format_number(double number);
void append_number(std::string& out, double number);

// Appends text as one JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

// The whole value as a JSON document in the given layout.
std::string to_json_text(const Value& value, Writer::Layout layout = Writer::Layout::compact);

}  // namespace vistrel::json
