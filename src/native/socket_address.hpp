#pragma once

// Socket address texts: "127.0.0.1:9222", and IPv6 in its RFC 5952 form inside brackets,
// "[::1]:9222". Scope ids are never shown.

#include <array>
#include <cstdint>
#include <string>

namespace vistrel::native {

using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

// Addresses in network order, ports in host order.
std::string ipv4_address_text(const Ipv4Bytes& address, std::uint16_t port);
std::string ipv6_address_text(const Ipv6Bytes& address, std::uint16_t port);

// The address alone: lower-case hex groups, the first longest run of two or more zero groups
// as "::", an IPv4-mapped address as "::ffff:" and its dotted form.
std::string ipv6_text(const Ipv6Bytes& address);

}  // namespace vistrel::native
