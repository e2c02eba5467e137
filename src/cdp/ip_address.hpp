#pragma once

// IP addresses as the CDP transport sees them: parsed from literal text, tested for loopback and
// shown without their port.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel::cdp {

struct IpAddress {
  enum class Family { V4, V6 };

  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // network order; V4 uses the first four
  std::uint32_t scope_id = 0;            // V6 zone index, 0 when none

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress v6_loopback();

  // 127.0.0.0/8 or exactly ::1; IPv4-mapped forms are not loopback.
  bool is_loopback() const;
  // Dotted decimal, or the RFC 5952 form of an IPv6 address ("::1", "fe80::1%2").
  std::string text() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Four dotted decimal parts of at most three digits each, every part at most 255, no leading
// zeros; anything else is not an IPv4 literal.
std::optional<IpAddress> parse_ipv4(std::string_view text);
// Eight hexadecimal groups with at most one "::", optionally ending in an IPv4 literal.
std::optional<IpAddress> parse_ipv6(std::string_view text);

}  // namespace vistrel::cdp
