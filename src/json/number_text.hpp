#pragma once

// Decimal texts of doubles, from their shortest round-trip digits.

#include <string>

namespace vistrel::json {

// The number written out in full, without exponent, with ".0" when it has no fraction
// ("1000.0", "0.0000001", "-0.0"); the form refusal messages show. number must be finite.
void append_plain_decimal(std::string& out, double number);

}  // namespace vistrel::json
