/*
 * Fills a caller's buffer with one raw system table of IPv4 or IPv6, TCP or UDP sockets, each row
 * with its owning process id. Nothing is kept between calls and no row is interpreted here; the
 * system's error code goes back as it came.
 */
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include "native/os/sockets.hpp"

namespace vistrel::native::os {

namespace {

class IpHelperTables final : public SocketTableSource {
 public:
  std::uint32_t read(SocketTable table, void* buffer, std::uint32_t& size) override {
    DWORD length = size;
    // Stays the answer for a value outside the four cases, with `size` unchanged.
    DWORD result = ERROR_INVALID_PARAMETER;
    switch (table) {
      case SocketTable::tcp4:
        result = GetExtendedTcpTable(buffer, &length, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
        break;
      case SocketTable::udp4:
        result = GetExtendedUdpTable(buffer, &length, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        break;
      case SocketTable::tcp6:
        result = GetExtendedTcpTable(buffer, &length, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0);
        break;
      case SocketTable::udp6:
        result = GetExtendedUdpTable(buffer, &length, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
        break;
    }
    // Written back on failure too: with ERROR_INSUFFICIENT_BUFFER it is the size the caller needs
    // for another try.
    size = length;
    return result;
  }
};

}  // namespace

std::unique_ptr<SocketTableSource> system_socket_tables(const std::vector<std::uint32_t>&) {
  return std::make_unique<IpHelperTables>();
}

}  // namespace vistrel::native::os
