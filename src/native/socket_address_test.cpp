#include "native/socket_address.hpp"

#include <gtest/gtest.h>

namespace vistrel::native {
namespace {

Ipv6Bytes groups(std::array<std::uint16_t, 8> words) {
  Ipv6Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
  }
  return bytes;
}

TEST(SocketAddressTests, AppendsThePort) {
  EXPECT_EQ(ipv6_address_text(groups({0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 0x0001}), 80),
            "[::ffff:127.0.0.1]:80");
  EXPECT_EQ(ipv4_address_text({127, 0, 0, 1}, 9222), "127.0.0.1:9222");
  EXPECT_EQ(ipv4_address_text({0, 0, 0, 0}, 0), "0.0.0.0:0");
  EXPECT_EQ(ipv6_address_text(groups({0, 0, 0, 0, 0, 0, 0, 1}), 5353), "[::1]:5353");
}

}  // namespace
}  // namespace vistrel::native
