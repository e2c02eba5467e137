/*
 * Compares the address writers with texts written out by hand. The IPv6 inputs are given as eight
 * 16-bit words, and a helper splits them into the bytes the writers take.
 */
#include "base/ip_text.hpp"

#include <gtest/gtest.h>

namespace vistrel::base {
namespace {

Ipv6Bytes groups(std::array<std::uint16_t, 8> words) {
  Ipv6Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    // High byte first: 0x0A00 becomes 0x0A, 0x00.
    bytes[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
  }
  return bytes;
}

TEST(IpTextTests, WritesIpv6InItsCanonicalForm) {
  struct Case {
    std::array<std::uint16_t, 8> words;
    const char* text;
  };
  // Zero runs of 2 and 3 words show that the longer wins, runs of 2 and 2 that the first does, and
  // a single zero stays "0". The last two rows differ in the 0xFFFF word alone, which decides
  // between dotted and hex tails.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0x2001, 0xdb8, 0, 0, 0, 0, 0x2, 0x1}, "2001:db8::2:1"},
      {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
      {{0x2001, 0, 0, 1, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0xFE80, 0, 0, 0, 0xABCD, 0xEF01, 0x2345, 0x6789}, "fe80::abcd:ef01:2345:6789"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 0x0001}, "::ffff:127.0.0.1"},
      {{0, 0, 0, 0, 0, 0, 0x7F00, 0x0001}, "::7f00:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ipv6_text(groups(c.words)), c.text);
}

TEST(IpTextTests, GroupsTextKeepsIpv4MappedAddressesInGroups) {
  EXPECT_EQ(ipv6_groups_text(groups({0, 0, 0, 0, 0, 0xFFFF, 0x0A00, 0x0001})), "::ffff:a00:1");
  EXPECT_EQ(ipv6_groups_text(groups({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1})), "2001:db8::1:0:0:1");
}

TEST(IpTextTests, WritesIpv4DottedDecimal) {
  EXPECT_EQ(ipv4_text({127, 0, 0, 1}), "127.0.0.1");
  EXPECT_EQ(ipv4_text({255, 255, 255, 0}), "255.255.255.0");
}

}  // namespace
}  // namespace vistrel::base
