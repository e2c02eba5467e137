/*
 * Compares whole address texts for both families, port 0 included.
 */
#include "native/socket_address.hpp"

#include <gtest/gtest.h>

namespace vistrel::native {
namespace {

TEST(SocketAddressTests, AppendsThePort) {
  const Ipv6Bytes loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // An IPv4-mapped address: after the FF FF pair, the last four bytes are expected in dotted form,
  // as 127.0.0.1.
  const Ipv6Bytes mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  EXPECT_EQ(ipv6_address_text(mapped, 80), "[::ffff:127.0.0.1]:80");
  EXPECT_EQ(ipv4_address_text({127, 0, 0, 1}, 9222), "127.0.0.1:9222");
  EXPECT_EQ(ipv4_address_text({0, 0, 0, 0}, 0), "0.0.0.0:0");
  EXPECT_EQ(ipv6_address_text(loopback, 5353), "[::1]:5353");
}

}  // namespace
}  // namespace vistrel::native
