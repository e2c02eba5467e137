#pragma once

// IP address texts, without ports or scope ids: dotted decimal for IPv4, and the canonical
// RFC 5952 form for IPv6.

#include <array>
#include <cstdint>
#include <string>

namespace vistrel::base {

// Addresses in network order.
using Ipv4Bytes = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;

std::string ipv4_text(const Ipv4Bytes& address);

// Lower-case hex groups, the first longest run of two or more zero groups as "::"; an
// IPv4-mapped address stays in groups ("::ffff:a00:1").
std::string ipv6_groups_text(const Ipv6Bytes& address);

// As ipv6_groups_text, but an IPv4-mapped address as "::ffff:" and its dotted form.
std::string ipv6_text(const Ipv6Bytes& address);

}  // namespace vistrel::base
