#include "cdp/ip_address.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/ip_text.hpp"
#include "base/text.hpp"

namespace vistrel::cdp {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint8_t> parse_octet(std::string_view part) {
  if (part.empty() || part.size() > 3) return std::nullopt;
  if (part.size() > 1 && part[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : part) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint16_t> parse_group(std::string_view group) {
  if (group.empty() || group.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : group) {
    int digit = base::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The 16-bit groups of one side of "::"; an IPv4 tail counts as two groups.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view side, bool tail_allowed) {
  std::vector<std::uint16_t> groups;
  if (side.empty()) return groups;
  std::vector<std::string_view> parts = split(side, ':');
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    if (last && tail_allowed && parts[i].find('.') != std::string_view::npos) {
      std::optional<IpAddress> v4 = parse_ipv4(parts[i]);
      if (!v4) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[0] << 8 | v4->bytes[1]));
      groups.push_back(static_cast<std::uint16_t>(v4->bytes[2] << 8 | v4->bytes[3]));
      continue;
    }
    std::optional<std::uint16_t> group = parse_group(parts[i]);
    if (!group) return std::nullopt;
    groups.push_back(*group);
  }
  return groups;
}

std::optional<std::array<std::uint16_t, 8>> parse_all_groups(std::string_view text) {
  std::array<std::uint16_t, 8> result{};
  size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    auto groups = parse_groups(text, true);
    if (!groups || groups->size() != 8) return std::nullopt;
    std::copy(groups->begin(), groups->end(), result.begin());
    return result;
  }
  if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
  auto head = parse_groups(text.substr(0, gap), false);
  auto tail = parse_groups(text.substr(gap + 2), true);
  if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  std::copy(head->begin(), head->end(), result.begin());
  std::copy(tail->begin(), tail->end(), result.end() - static_cast<long>(tail->size()));
  return result;
}

}  // namespace

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.bytes[0] = a, address.bytes[1] = b, address.bytes[2] = c, address.bytes[3] = d;
  return address;
}

IpAddress IpAddress::v6_loopback() {
  IpAddress address;
  address.family = Family::V6;
  address.bytes[15] = 1;
  return address;
}

bool IpAddress::is_loopback() const {
  if (family == Family::V4) return bytes[0] == 127;
  IpAddress loopback = v6_loopback();
  return bytes == loopback.bytes;
}

std::string IpAddress::text() const {
  if (family == Family::V4) return base::ipv4_text({bytes[0], bytes[1], bytes[2], bytes[3]});
  std::string text = base::ipv6_groups_text(bytes);
  if (scope_id != 0) text += fmt::format("%{}", scope_id);
  return text;
}

std::optional<IpAddress> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split(text, '.');
  if (parts.size() != 4) return std::nullopt;
  IpAddress address;
  for (size_t i = 0; i < 4; ++i) {
    std::optional<std::uint8_t> octet = parse_octet(parts[i]);
    if (!octet) return std::nullopt;
    address.bytes[i] = *octet;
  }
  return address;
}

std::optional<IpAddress> parse_ipv6(std::string_view text) {
  std::optional<std::array<std::uint16_t, 8>> groups = parse_all_groups(text);
  if (!groups) return std::nullopt;
  IpAddress address;
  address.family = IpAddress::Family::V6;
  for (size_t i = 0; i < 8; ++i) {
    address.bytes[2 * i] = static_cast<std::uint8_t>((*groups)[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>((*groups)[i] & 0xff);
  }
  return address;
}

}  // namespace vistrel::cdp
