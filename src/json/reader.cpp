// The lexical half of the reader: positions, whitespace, literals, numbers, strings and the
// skipping of values nobody asked for.

#include "json/reader.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "base/text.hpp"

namespace vistrel::json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Bytes a string scan can pass over without a closer look.
constexpr std::array<bool, 256> make_plain_string_bytes(bool non_ascii_plain) {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x100; ++byte) plain[byte] = non_ascii_plain || byte < 0x80;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlainStringBytes = make_plain_string_bytes(false);
constexpr std::array<bool, 256> kPlainSkippedBytes = make_plain_string_bytes(true);

bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::string ReadError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

Reader::Reader(std::string_view input, ReaderOptions options)
    : input_(input),
      remaining_depth_(options.depth_limit),
      replace_lone_surrogates_(options.replace_lone_surrogates) {}

int Reader::peek_byte() const {
  return index_ < input_.size() ? static_cast<unsigned char>(input_[index_]) : -1;
}

int Reader::skip_whitespace() {
  while (index_ < input_.size()) {
    const char byte = input_[index_];
    if (byte != ' ' && byte != '\n' && byte != '\t' && byte != '\r') {
      return static_cast<unsigned char>(byte);
    }
    ++index_;
  }
  return -1;
}

// Lines count from 1; the column counts the bytes of the line before offset.
ReadError Reader::error_at(std::size_t offset, std::string message) const {
  const std::string_view before = input_.substr(0, offset);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += before[i] == '\n' ? 1 : 0;
  return ReadError{std::move(message), line, offset - line_start};
}

// At the bytes consumed so far.
ReadError Reader::error(std::string message) const { return error_at(index_, std::move(message)); }

// Including the byte looked at but not consumed.
ReadError Reader::peek_error(std::string message) const {
  return error_at(std::min(index_ + 1, input_.size()), std::move(message));
}

ReadError Reader::error_here(std::string message) const { return error(std::move(message)); }

Status Reader::check_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == input_.size()) return base::fail(error(std::string(kEofValue)));
    if (input_[index_++] != expected) return base::fail(error("expected ident"));
  }
  return {};
}

// Numbers --------------------------------------------------------------------------------------

// At the first digit of a number; a leading minus is already consumed.
ReadResult<Reader::Number> Reader::parse_number(bool positive) {
  const std::size_t start = positive ? index_ : index_ - 1;
  const int first = peek_byte();
  if (first < 0) return base::fail(error(std::string(kEofValue)));
  ++index_;
  if (first == '0') {
    if (is_digit(peek_byte())) return base::fail(peek_error(std::string(kInvalidNumber)));
    return parse_integer_tail(positive, 0, start);
  }
  if (!is_digit(first)) return base::fail(error(std::string(kInvalidNumber)));
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  for (int next = peek_byte(); is_digit(next); next = peek_byte()) {
    const auto digit = static_cast<std::uint64_t>(next - '0');
    if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return parse_float(positive, start);
    }
    significand = significand * 10 + digit;
    ++index_;
  }
  return parse_integer_tail(positive, significand, start);
}

ReadResult<Reader::Number> Reader::parse_number_here() {
  if (peek_byte() == '-') {
    ++index_;
    return parse_number(false);
  }
  return parse_number(true);
}

ReadResult<Reader::Number> Reader::parse_integer_tail(bool positive, std::uint64_t significand,
                                                      std::size_t start) {
  const int next = peek_byte();
  if (next == '.' || next == 'e' || next == 'E') return parse_float(positive, start);
  if (positive) return Number{Number::Kind::unsigned_integer, significand};
  // -0 and anything below the int64 range read as floating point.
  if (significand == 0 || significand > std::uint64_t{1} << 63) {
    return Number{Number::Kind::floating, 0, 0, -static_cast<double>(significand)};
  }
  return Number{Number::Kind::negative_integer, 0, static_cast<std::int64_t>(0 - significand)};
}

// What the scan of a floating-point number learned besides its text.
struct Reader::FloatScan {
  bool nonzero = false;          // some digit of the significand is not 0
  long long integer_digits = 0;  // digits before the point from the first non-zero one
  long long leading_zeros = 0;   // zeros after the point before the first non-zero digit
  long long exponent = 0;
  bool exponent_overflow = false;  // the exponent does not fit 32 bits
};

// The digits before the point (from digits_start) and the fraction.
Status Reader::scan_significand(FloatScan& scan, std::size_t digits_start) {
  for (std::size_t i = digits_start; i < index_; ++i) {
    scan.nonzero = scan.nonzero || input_[i] != '0';
    scan.integer_digits += scan.nonzero ? 1 : 0;
  }
  while (is_digit(peek_byte())) {
    scan.nonzero = scan.nonzero || input_[index_] != '0';
    scan.integer_digits += scan.nonzero ? 1 : 0;
    ++index_;
  }
  if (peek_byte() != '.') return {};
  ++index_;
  const std::size_t fraction_start = index_;
  while (is_digit(peek_byte())) {
    if (!scan.nonzero && input_[index_] == '0') ++scan.leading_zeros;
    scan.nonzero = scan.nonzero || input_[index_] != '0';
    ++index_;
  }
  if (index_ > fraction_start) return {};
  return base::fail(peek_error(std::string(peek_byte() < 0 ? kEofValue : kInvalidNumber)));
}

// An exponent that overflows 32 bits makes a non-zero number out of range when positive,
// and the number zero otherwise.
Status Reader::scan_exponent(FloatScan& scan) {
  if (const int next = peek_byte(); next != 'e' && next != 'E') return {};
  ++index_;
  bool positive = true;
  if (peek_byte() == '+' || peek_byte() == '-') positive = input_[index_++] == '+';
  const int first = peek_byte();
  if (first < 0) return base::fail(error(std::string(kEofValue)));
  ++index_;
  if (!is_digit(first)) return base::fail(error(std::string(kInvalidNumber)));
  scan.exponent = first - '0';
  while (is_digit(peek_byte())) {
    scan.exponent = scan.exponent * 10 + (input_[index_++] - '0');
    if (scan.exponent > std::numeric_limits<std::int32_t>::max()) {
      if (scan.nonzero && positive) return base::fail(error(std::string(kOutOfRange)));
      while (is_digit(peek_byte())) ++index_;
      scan.exponent_overflow = true;
      return {};
    }
  }
  if (!positive) scan.exponent = -scan.exponent;
  return {};
}

// At the rest of a number (digits of a long integer, '.', 'e' or 'E'); start is its first byte.
ReadResult<Reader::Number> Reader::parse_float(bool positive, std::size_t start) {
  FloatScan scan;
  if (auto significand = scan_significand(scan, start + (positive ? 0 : 1)); !significand) {
    return base::fail(std::move(significand).error());
  }
  if (auto exponent = scan_exponent(scan); !exponent)
    return base::fail(std::move(exponent).error());
  const double zero = positive ? 0.0 : -0.0;
  if (scan.exponent_overflow) return Number{Number::Kind::floating, 0, 0, zero};
  double value = 0;
  if (std::from_chars(input_.data() + start, input_.data() + index_, value).ec ==
      std::errc::result_out_of_range) {
    // Too large or too small: the decimal exponent of the first significant digit tells which.
    const long long magnitude =
        (scan.integer_digits > 0 ? scan.integer_digits - 1 : -scan.leading_zeros - 1) +
        scan.exponent;
    if (magnitude > 0) return base::fail(error(std::string(kOutOfRange)));
    value = zero;
  }
  return Number{Number::Kind::floating, 0, 0, value};
}

// Strings --------------------------------------------------------------------------------------

// After the opening quote. The text points into the input, or into scratch_ when escapes had
// to be decoded; it stays valid until the next string is read.
ReadResult<std::string_view> Reader::parse_string_view() {
  const auto* const data = reinterpret_cast<const unsigned char*>(input_.data());
  const std::size_t size = input_.size();
  scratch_.clear();
  bool copied = false;
  std::size_t start = index_;
  for (;;) {
    while (index_ < size && kPlainStringBytes[data[index_]]) ++index_;
    if (index_ == size) return base::fail(error(std::string(kEofString)));
    const unsigned char byte = data[index_];
    if (byte == '"') {
      std::string_view text = input_.substr(start, index_ - start);
      if (copied) text = scratch_.append(text);
      ++index_;
      return text;
    }
    if (byte == '\\') {
      scratch_.append(input_.substr(start, index_ - start));
      copied = true;
      ++index_;
      if (auto escape = parse_escape(); !escape) return base::fail(std::move(escape).error());
      start = index_;
    } else if (byte >= 0x80) {
      const base::Utf8Char step = base::decode_utf8(input_, index_);
      if (!step.valid) return base::fail(peek_error("invalid unicode code point"));
      index_ += step.length;
    } else {
      ++index_;
      return base::fail(error(std::string(kControlCharacter)));
    }
  }
}

// At an opening quote; copy receives the text when it lives in scratch_, so that it survives
// the reading of further strings.
ReadResult<std::string_view> Reader::parse_string_here(std::string& copy) {
  ++index_;
  auto text = parse_string_view();
  if (text && text->data() == scratch_.data()) {
    copy.assign(*text);
    return std::string_view(copy);
  }
  return text;
}

// After the backslash.
Status Reader::parse_escape() {
  if (index_ == input_.size()) return base::fail(error(std::string(kEofString)));
  const char kind = input_[index_++];
  switch (kind) {
    case '"':
      scratch_ += '"';
      return {};
    case '\\':
      scratch_ += '\\';
      return {};
    case '/':
      scratch_ += '/';
      return {};
    case 'b':
      scratch_ += '\b';
      return {};
    case 'f':
      scratch_ += '\f';
      return {};
    case 'n':
      scratch_ += '\n';
      return {};
    case 'r':
      scratch_ += '\r';
      return {};
    case 't':
      scratch_ += '\t';
      return {};
    case 'u':
      return parse_unicode_escape();
    default:
      return base::fail(error(std::string(kInvalidEscape)));
  }
}

ReadResult<std::uint16_t> Reader::decode_hex_escape() {
  if (input_.size() - index_ < 4) {
    index_ = input_.size();
    return base::fail(error(std::string(kEofString)));
  }
  std::uint16_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = base::hex_digit_value(input_[index_++]);
    if (digit < 0) return base::fail(error(std::string(kInvalidEscape)));
    unit = static_cast<std::uint16_t>(unit << 4 | digit);
  }
  return unit;
}

void Reader::push_code_point(std::uint32_t code_point) {
  base::append_utf8(scratch_, static_cast<char32_t>(code_point));
}

namespace {
bool is_leading_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_trailing_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
}  // namespace

// After "\u". A leading surrogate must be followed by "\u" and a trailing one, unless lone
// surrogates are to be replaced.
Status Reader::parse_unicode_escape() {
  auto unit = decode_hex_escape();
  if (!unit) return base::fail(std::move(unit).error());
  std::uint32_t first = *unit;
  if (is_trailing_surrogate(first)) {
    if (!replace_lone_surrogates_) return base::fail(error(std::string(kLoneSurrogate)));
    push_code_point(base::kReplacementCharacter);
    return {};
  }
  while (is_leading_surrogate(first)) {
    for (char expected : {'\\', 'u'}) {
      const int next = peek_byte();
      if (next < 0) return base::fail(error(std::string(kEofString)));
      if (next == expected) {
        ++index_;
        continue;
      }
      if (!replace_lone_surrogates_) {
        ++index_;
        return base::fail(error(std::string(kUnexpectedEndOfHex)));
      }
      push_code_point(base::kReplacementCharacter);
      return expected == 'u' ? parse_escape() : Status{};
    }
    auto second = decode_hex_escape();
    if (!second) return base::fail(std::move(second).error());
    if (is_trailing_surrogate(*second)) {
      push_code_point(0x10000 + ((first - 0xD800) << 10 | (*second - 0xDC00)));
      return {};
    }
    if (!replace_lone_surrogates_) return base::fail(error(std::string(kLoneSurrogate)));
    push_code_point(base::kReplacementCharacter);
    first = *second;
  }
  push_code_point(first);
  return {};
}

// Skipping -------------------------------------------------------------------------------------
// Skipped values are only checked for well-formed syntax: their strings are not decoded (so
// their escapes and bytes are not validated as text) and their numbers are not converted.

// After the opening quote.
Status Reader::skip_string() {
  const auto* const data = reinterpret_cast<const unsigned char*>(input_.data());
  const std::size_t size = input_.size();
  for (;;) {
    while (index_ < size && kPlainSkippedBytes[data[index_]]) ++index_;
    if (index_ == size) return base::fail(error(std::string(kEofString)));
    const unsigned char byte = data[index_++];
    if (byte == '"') return {};
    if (byte != '\\') return base::fail(error(std::string(kControlCharacter)));
    if (auto escape = skip_escape(); !escape) return escape;
  }
}

Status Reader::skip_escape() {
  if (index_ == input_.size()) return base::fail(error(std::string(kEofString)));
  switch (input_[index_++]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return {};
    case 'u': {
      auto unit = decode_hex_escape();
      if (!unit) return base::fail(std::move(unit).error());
      return {};
    }
    default:
      return base::fail(error(std::string(kInvalidEscape)));
  }
}

// At the first digit, after a minus sign if there is one.
Status Reader::skip_number() {
  const int first = peek_byte();
  if (first >= 0) ++index_;
  if (first == '0') {
    if (is_digit(peek_byte())) return base::fail(peek_error(std::string(kInvalidNumber)));
  } else if (is_digit(first)) {
    while (is_digit(peek_byte())) ++index_;
  } else {
    return base::fail(error(std::string(kInvalidNumber)));
  }
  if (peek_byte() == '.') {
    ++index_;
    if (!is_digit(peek_byte())) return base::fail(peek_error(std::string(kInvalidNumber)));
    while (is_digit(peek_byte())) ++index_;
  }
  if (const int next = peek_byte(); next == 'e' || next == 'E') return skip_exponent();
  return {};
}

// At the 'e'.
Status Reader::skip_exponent() {
  ++index_;
  if (peek_byte() == '+' || peek_byte() == '-') ++index_;
  const int first = peek_byte();
  if (first >= 0) ++index_;
  if (!is_digit(first)) return base::fail(error(std::string(kInvalidNumber)));
  while (is_digit(peek_byte())) ++index_;
  return {};
}

// Inside a skipped object, where a key and its colon are due.
Status Reader::skip_member_key() {
  const int quote = skip_whitespace();
  if (quote < 0) return base::fail(peek_error("EOF while parsing an object"));
  // An empty object closed before any key, so a brace here follows a comma.
  if (quote == '}') return base::fail(peek_error("trailing comma"));
  if (quote != '"') return base::fail(peek_error("key must be a string"));
  ++index_;
  if (auto key = skip_string(); !key) return key;
  return parse_colon();
}

// A value that opens no container; first is its first byte.
Status Reader::skip_scalar(int first) {
  switch (first) {
    case 'n':
      ++index_;
      return check_ident("ull");
    case 't':
      ++index_;
      return check_ident("rue");
    case 'f':
      ++index_;
      return check_ident("alse");
    case '"':
      ++index_;
      return skip_string();
    case '-':
      ++index_;
      return skip_number();
    default:
      if (first < 0) return base::fail(peek_error(std::string(kEofValue)));
      if (!is_digit(first)) return base::fail(peek_error("expected value"));
      return skip_number();
  }
}

// After a value, or just inside the container on top of open (then no comma may come yet):
// closes every container that ends here. true when the outermost value is complete, false
// when a further element or member follows.
ReadResult<bool> Reader::close_skipped(std::string& open, bool accept_comma) {
  while (!open.empty()) {
    const char frame = open.back();
    const int next = skip_whitespace();
    if (next < 0) {
      return base::fail(
          peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
    }
    if (next == ',' && accept_comma) {
      ++index_;
      return false;
    }
    if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
      ++index_;
      open.pop_back();
      accept_comma = true;
      continue;
    }
    if (accept_comma) {
      return base::fail(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
    }
    return false;
  }
  return true;
}

// Iterative, so that no nesting depth can exhaust the stack; open containers are kept as
// their opening brackets.
Status Reader::skip_value() {
  std::string open;
  for (;;) {
    const int first = skip_whitespace();
    const bool opens = first == '[' || first == '{';
    // An empty list closed before any element, so a bracket at a list's element follows a comma.
    if (first == ']' && !open.empty() && open.back() == '[') {
      return base::fail(peek_error("trailing comma"));
    }
    if (opens) {
      ++index_;
      open += static_cast<char>(first);
    } else if (auto scalar = skip_scalar(first); !scalar) {
      return scalar;
    }
    auto complete = close_skipped(open, !opens);
    if (!complete) return base::fail(std::move(complete).error());
    if (*complete) return {};
    if (open.back() == '{') {
      if (auto key = skip_member_key(); !key) return key;
    }
  }
}

ReadResult<std::string_view> Reader::read_raw() {
  skip_whitespace();
  const std::size_t start = index_;
  if (auto skipped = skip_value(); !skipped) return base::fail(std::move(skipped).error());
  return input_.substr(start, index_ - start);
}

Status Reader::finish() {
  if (skip_whitespace() >= 0) return base::fail(peek_error("trailing characters"));
  return {};
}

}  // namespace vistrel::json
