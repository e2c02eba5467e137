#include "native/socket_address.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vistrel::native {

namespace {

struct ZeroRun {
  std::size_t start = 0;
  std::size_t length = 0;
};

ZeroRun longest_zero_run(const std::array<std::uint16_t, 8>& groups) {
  ZeroRun best;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) ++end;
    if (end - i > best.length) best = {i, end - i};
    i = end;
  }
  return best;
}

std::string dotted(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return fmt::format("{}.{}.{}.{}", a, b, c, d);
}

bool is_ipv4_mapped(const Ipv6Bytes& address) {
  return std::all_of(address.begin(), address.begin() + 10,
                     [](std::uint8_t b) { return b == 0; }) &&
         address[10] == 0xFF && address[11] == 0xFF;
}

}  // namespace

std::string ipv6_text(const Ipv6Bytes& address) {
  if (is_ipv4_mapped(address)) {
    return "::ffff:" + dotted(address[12], address[13], address[14], address[15]);
  }
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  }
  ZeroRun run = longest_zero_run(groups);
  if (run.length < 2) run = {groups.size(), 0};
  std::string text;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == run.start) {
      text += "::";
      i += run.length - 1;
      continue;
    }
    if (!text.empty() && !text.ends_with(':')) text += ':';
    text += fmt::format("{:x}", groups[i]);
  }
  return text;
}

std::string ipv4_address_text(const Ipv4Bytes& address, std::uint16_t port) {
  return fmt::format("{}:{}", dotted(address[0], address[1], address[2], address[3]), port);
}

std::string ipv6_address_text(const Ipv6Bytes& address, std::uint16_t port) {
  return fmt::format("[{}]:{}", ipv6_text(address), port);
}

}  // namespace vistrel::native
