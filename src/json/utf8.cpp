#include "json/utf8.hpp"

namespace vistrel::json {
namespace {

struct LeadRule {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

// The allowed range of the second byte excludes overlong forms, surrogates and values past
// U+10FFFF; a zero length marks a byte that cannot start a sequence.
LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Step utf8_step(const unsigned char* at, const unsigned char* end) {
  const LeadRule rule = lead_rule(*at);
  if (rule.length == 0) return {1, false};
  if (at + 1 == end || at[1] < rule.second_low || at[1] > rule.second_high) return {1, false};
  for (std::size_t i = 2; i < rule.length; ++i) {
    if (at + i == end || !is_continuation(at[i])) return {i, false};
  }
  return {rule.length, true};
}

bool is_valid_utf8(const unsigned char* begin, const unsigned char* end) {
  const unsigned char* at = begin;
  while (at != end) {
    if (*at < 0x80) {
      ++at;
      continue;
    }
    const Utf8Step step = utf8_step(at, end);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

}  // namespace vistrel::json
