#pragma once

// Socket address texts: "127.0.0.1:9222", and IPv6 in its RFC 5952 form inside brackets,
// "[::1]:9222". Scope ids are never shown.

#include <cstdint>
#include <string>

#include "base/ip_text.hpp"

namespace vistrel::native {

using Ipv4Bytes = base::Ipv4Bytes;
using Ipv6Bytes = base::Ipv6Bytes;

// Addresses in network order, ports in host order.
std::string ipv4_address_text(const Ipv4Bytes& address, std::uint16_t port);
std::string ipv6_address_text(const Ipv6Bytes& address, std::uint16_t port);

}  // namespace vistrel::native
