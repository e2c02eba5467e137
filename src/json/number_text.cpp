#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "json/writer.hpp"

namespace vistrel::json {
namespace {

// The shortest round-trip digits d1 d2 ... of a positive number and the decimal exponent of
// d1, so that the number is d1.d2d3... * 10^exponent.
struct Decimal {
  char digits[24];
  int length = 0;
  int exponent = 0;
};

Decimal shortest_decimal(double magnitude) {
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  Decimal decimal;
  for (char c : text.substr(0, e)) {
    if (c != '.') decimal.digits[decimal.length++] = c;
  }
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  decimal.exponent);
  return decimal;
}

void append_fixed(std::string& out, const Decimal& decimal) {
  if (decimal.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
    out.append(decimal.digits, static_cast<std::size_t>(decimal.length));
    return;
  }
  const int integer_digits = decimal.exponent + 1;
  if (integer_digits >= decimal.length) {
    out.append(decimal.digits, static_cast<std::size_t>(decimal.length));
    out.append(static_cast<std::size_t>(integer_digits - decimal.length), '0');
    out += ".0";
    return;
  }
  out.append(decimal.digits, static_cast<std::size_t>(integer_digits));
  out += '.';
  out.append(decimal.digits + integer_digits,
             static_cast<std::size_t>(decimal.length - integer_digits));
}

void append_scientific(std::string& out, const Decimal& decimal) {
  out += decimal.digits[0];
  if (decimal.length > 1) {
    out += '.';
    out.append(decimal.digits + 1, static_cast<std::size_t>(decimal.length - 1));
  }
  out += decimal.exponent < 0 ? "e-" : "e+";
  char buffer[8];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(decimal.exponent));
  out.append(buffer, result.ptr);
}

// Appends the sign and returns the magnitude, or appends the whole text of a zero and
// returns 0.
double append_sign(std::string& out, double number) {
  if (std::signbit(number)) out += '-';
  if (number == 0) out += "0.0";
  return std::fabs(number);
}

}  // namespace

void append_plain_decimal(std::string& out, double number) {
  const double magnitude = append_sign(out, number);
  if (magnitude != 0) append_fixed(out, shortest_decimal(magnitude));
}

void append_number(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  const double magnitude = append_sign(out, number);
  if (magnitude == 0) return;
  const Decimal decimal = shortest_decimal(magnitude);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    append_fixed(out, decimal);
  } else {
    append_scientific(out, decimal);
  }
}

std::string format_number(double number) {
  std::string out;
  append_number(out, number);
  return out;
}

}  // namespace vistrel::json
