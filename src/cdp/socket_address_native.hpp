#pragma once

// SocketAddress to and from the system's sockaddr structures, which POSIX and Winsock declare
// alike. Only for the per-OS socket sources: include it after their socket headers.

#include <cstring>
#include <vector>

#include "cdp/ip_address.hpp"

namespace vistrel::cdp::socket_os {

inline socklen_t to_native(const SocketAddress& address, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (address.ip.family == IpAddress::Family::V4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    std::memcpy(&v4->sin_addr, address.ip.bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(address.port);
  v6->sin6_scope_id = address.ip.scope_id;
  std::memcpy(&v6->sin6_addr, address.ip.bytes.data(), 16);
  return sizeof(sockaddr_in6);
}

// false for families other than IPv4 and IPv6.
inline bool from_native(const sockaddr* native, SocketAddress& address) {
  if (native->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(native);
    address.ip.family = IpAddress::Family::V4;
    std::memcpy(address.ip.bytes.data(), &v4->sin_addr, 4);
    address.port = ntohs(v4->sin_port);
    return true;
  }
  if (native->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(native);
    address.ip.family = IpAddress::Family::V6;
    std::memcpy(address.ip.bytes.data(), &v6->sin6_addr, 16);
    address.ip.scope_id = v6->sin6_scope_id;
    address.port = ntohs(v6->sin6_port);
    return true;
  }
  return false;
}

// The IPv4 and IPv6 entries of a resolver's answer (addrinfo or ADDRINFOA), in its order.
template <class AddressInfo>
std::vector<SocketAddress> addresses_of(const AddressInfo* list) {
  std::vector<SocketAddress> addresses;
  for (const AddressInfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    SocketAddress address;
    if (from_native(entry->ai_addr, address)) addresses.push_back(address);
  }
  return addresses;
}

}  // namespace vistrel::cdp::socket_os
