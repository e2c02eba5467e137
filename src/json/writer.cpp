/*
 * Appends JSON text straight to the caller's string. Each key and value first passes through
 * begin_value, which decides on comma and line break from three pieces of state: the depth,
 * whether the current container has a member, and whether a key was just written. Scalars and
 * closing brackets then mark the container as non-empty. Writer::value walks a tree through the
 * same public calls a caller would use, and string contents and keys share one escaping routine.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>

#include "base/text.hpp"

namespace vistrel::json {
namespace {

template <class Integer>
void append_integer(std::string& out, Integer number) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no check.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

enum class ByteClass : unsigned char { plain, escape, non_ascii };

constexpr std::array<ByteClass, 256> make_byte_classes() {
  // Value initialization fills the table with zero, which is plain because that enumerator comes
  // first. DEL, 0x7F, stays plain.
  std::array<ByteClass, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = ByteClass::escape;
  classes['"'] = ByteClass::escape;
  classes['\\'] = ByteClass::escape;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = ByteClass::non_ascii;
  return classes;
}

constexpr std::array<ByteClass, 256> kByteClasses = make_byte_classes();

void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Bytes that need no change are not copied one by one: run marks where the pending stretch begins,
// and it is flushed when a byte must be replaced. For a, line feed, b the routine appends a, then
// the escape, then b by the final flush.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* run = begin;
  const auto* at = begin;
  while (at != end) {
    const ByteClass byte_class = kByteClasses[*at];
    if (byte_class == ByteClass::plain) {
      ++at;
      continue;
    }
    if (byte_class == ByteClass::non_ascii) {
      const base::Utf8Char step = base::decode_utf8(text, static_cast<std::size_t>(at - begin));
      if (step.valid) {
        at += step.length;
        continue;
      }
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
      out += kReplacement;
      at += step.length;
      // Restarting the run after the bad bytes keeps them out of the next flush.
      run = at;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
    append_escape(out, *at);
    run = ++at;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(at - run));
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

Writer::Writer(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::pretty) {}

void Writer::line_break() {
  out_ += '\n';
  out_.append(depth_ * 2, ' ');
}

// A value after a key continues the key's line, and a top-level value has no neighbours to
// separate. Elsewhere the comma depends on an earlier member, and the line break on the layout.
void Writer::begin_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (has_member_) out_ += ',';
  if (pretty_) line_break();
}

void Writer::open(char bracket) {
  // Must run before the depth changes, since the bracket is placed as a member of the outer
  // container.
  begin_value();
  out_ += bracket;
  ++depth_;
  has_member_ = false;
}

void Writer::close(char bracket) {
  // Lowering the depth first lines the bracket up with its container. An empty container gets no
  // line break and stays `{}` or `[]`.
  --depth_;
  if (has_member_ && pretty_) line_break();
  out_ += bracket;
  // The closed container is itself a member of its parent, so one flag is enough and no stack is
  // needed.
  has_member_ = true;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  begin_value();
  append_json_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  // Makes the next begin_value write nothing, as the separator already stands before the key.
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  begin_value();
  append_json_string(out_, text);
  has_member_ = true;
}

void Writer::boolean(bool flag) {
  begin_value();
  out_ += flag ? "true" : "false";
  has_member_ = true;
}

void Writer::null() {
  begin_value();
  out_ += "null";
  has_member_ = true;
}

void Writer::integer(std::int64_t number) {
  begin_value();
  append_integer(out_, number);
  has_member_ = true;
}

void Writer::unsigned_integer(std::uint64_t number) {
  begin_value();
  append_integer(out_, number);
  has_member_ = true;
}

void Writer::number(double number) {
  begin_value();
  append_number(out_, number);
  has_member_ = true;
}

// Each dereference is covered by the kind just tested. Containers recurse once per nesting level,
// and this-> is needed because the parameter hides the method.
void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return null();
    case Value::Kind::boolean:
      return boolean(*value.as_bool());
    case Value::Kind::negative_integer:
      return integer(*value.as_i64());
    case Value::Kind::unsigned_integer:
      return unsigned_integer(*value.as_u64());
    case Value::Kind::floating:
      return number(*value.as_f64());
    case Value::Kind::string:
      return string(*value.as_string());
    case Value::Kind::array:
      begin_array();
      for (const Value& element : *value.as_array()) this->value(element);
      return end_array();
    case Value::Kind::object:
      begin_object();
      for (const auto& [name, member] : *value.as_object()) {
        key(name);
        this->value(member);
      }
      return end_object();
  }
}

std::string to_json_text(const Value& value, Writer::Layout layout) {
  std::string out;
  Writer writer(out, layout);
  writer.value(value);
  return out;
}

}  // namespace vistrel::json
