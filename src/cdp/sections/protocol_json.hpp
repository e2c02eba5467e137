#pragma once

// Reading the browser's protocol JSON the forgiving way every section reads it: a lookup in
// anything that is not an object finds nothing, and a value of the wrong kind counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace vistrel::cdp {

const json::Value* member(const json::Value* value, std::string_view key);
const std::string* member_string(const json::Value* value, std::string_view key);
// A JSON integer >= 0 that fits 64 bits; fractions and exponent forms do not count.
std::optional<std::uint64_t> member_u64(const json::Value* value, std::string_view key);
// Any JSON number, as a double.
std::optional<double> member_number(const json::Value* value, std::string_view key);
std::optional<bool> member_bool(const json::Value* value, std::string_view key);
const json::Value::Array* member_array(const json::Value* value, std::string_view key);

// A string whose trimmed form is not empty, taken trimmed.
std::optional<std::string> non_blank_trimmed(const std::string* text);
std::string trimmed(std::string_view text);

// A number as the JSON writer writes it: integers in plain decimal, other numbers in their
// shortest round-trip form ("0.25", "1e+16").
std::string number_text(const json::Value& number);

// Rounded half away from zero; below 0 (and NaN) gives 0, 2^64 and above the largest value.
std::uint64_t round_to_u64(double number);

// The first `limit` characters followed by "…" when the text is longer than `limit`.
std::string cut_chars_with_ellipsis(std::string_view text, std::size_t limit);

// Appends newer entries to a section list that keeps its newest `cap`, with the section's
// total and truncated flag brought up to date; nothing changes when there is nothing new.
template <class Entry>
void append_keeping_newest(std::vector<Entry>& entries, std::optional<std::uint64_t>& total,
                           bool& truncated, std::vector<Entry> fresh, std::size_t cap) {
  if (fresh.empty()) return;
  std::uint64_t previous = total && *total >= entries.size() ? *total : entries.size();
  std::uint64_t sum = previous + fresh.size();
  if (sum < previous) sum = UINT64_MAX;
  for (Entry& entry : fresh) entries.push_back(std::move(entry));
  if (entries.size() > cap) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(cap));
    total = sum;
    truncated = true;
  } else if (truncated) {
    total = sum;
  }
}

}  // namespace vistrel::cdp
