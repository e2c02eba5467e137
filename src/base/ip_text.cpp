/*
 * Turns address bytes in network order into text. An IPv6 address is first joined into eight
 * 16-bit groups, then searched for the run of zero groups to shorten, then written in one pass
 * over the groups. A mapped address leaves that path and hands its last four bytes to the IPv4
 * writer.
 */
#include "base/ip_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vistrel::base {

namespace {

using Groups = std::array<std::uint16_t, 8>;

struct ZeroRun {
  std::size_t start = 0;
  std::size_t length = 0;
};

Groups groups_of(const Ipv6Bytes& address) {
  Groups groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  }
  return groups;
}

// The first of the longest runs of two or more zero groups; start is past the end when none.
ZeroRun longest_zero_run(const Groups& groups) {
  // Index 8 is one the writing loop never reaches, so without a run no "::" is written.
  ZeroRun best{groups.size(), 0};
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) ++end;
    // The strict comparison keeps the earlier of two equal runs.
    if (end - i > best.length && end - i >= 2) best = {i, end - i};
    i = end;
  }
  return best;
}

bool is_ipv4_mapped(const Ipv6Bytes& address) {
  return std::all_of(address.begin(), address.begin() + 10,
                     [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xFF && address[11] == 0xFF;
}

}  // namespace

std::string ipv4_text(const Ipv4Bytes& address) {
  return fmt::format("{}.{}.{}.{}", address[0], address[1], address[2], address[3]);
}

std::string ipv6_groups_text(const Ipv6Bytes& address) {
  const Groups groups = groups_of(address);
  const ZeroRun run = longest_zero_run(groups);
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == run.start) {
      text += "::";
      // The loop's own ++i takes the last step: a run at 2 of length 4 sets i to 5, and group 6
      // comes next.
      i += run.length - 1;
      continue;
    }
    // No separator at the start or right after "::", which already ends in a colon.
    if (!text.empty() && !text.ends_with(':')) text += ':';
    text += fmt::format("{:x}", groups[i]);
  }
  return text;
}

std::string ipv6_text(const Ipv6Bytes& address) {
  if (is_ipv4_mapped(address)) {
    return "::ffff:" + ipv4_text({address[12], address[13], address[14], address[15]});
  }
  return ipv6_groups_text(address);
}

}  // namespace vistrel::base
