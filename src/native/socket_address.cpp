/*
 * Joins address text and decimal port with a colon; the brackets keep the colons inside an IPv6
 * address apart from the one before the port.
 */
#include "native/socket_address.hpp"

#include <fmt/format.h>

namespace vistrel::native {

std::string ipv4_address_text(const Ipv4Bytes& address, std::uint16_t port) {
  return fmt::format("{}:{}", base::ipv4_text(address), port);
}

std::string ipv6_address_text(const Ipv6Bytes& address, std::uint16_t port) {
  return fmt::format("[{}]:{}", base::ipv6_text(address), port);
}

}  // namespace vistrel::native
