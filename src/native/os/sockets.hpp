#pragma once

// The system's TCP and UDP tables with their owning process ids, in the binary layout of the IP
// Helper tables (a 32-bit row count, then fixed-size rows). Windows reads them with
// GetExtendedTcpTable / GetExtendedUdpTable; Linux builds the same layout from /proc/net and
// finds owners through the processes' socket descriptors.

#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel::native::os {

// In the order a scan reads them.
enum class SocketTable : std::uint8_t { tcp4, udp4, tcp6, udp6 };

inline constexpr std::uint32_t kNoError = 0;
inline constexpr std::uint32_t kInsufficientBuffer = 122;

class SocketTableSource {
 public:
  virtual ~SocketTableSource() = default;
  // One call of the table's query: `buffer` (null when `size` is 0) receives the table when it
  // fits. Returns 0, 122 with the size needed in `size`, or another Win32 error code.
  virtual std::uint32_t read(SocketTable table, void* buffer, std::uint32_t& size) = 0;
};

// The system's tables for one scan; the source may keep what it learns for its own lifetime.
// Owners are looked for among `owners` (every process when empty); where the system has to
// search for owners itself (Linux), a row of any other process may report owner 0.
std::unique_ptr<SocketTableSource> system_socket_tables(const std::vector<std::uint32_t>& owners);

}  // namespace vistrel::native::os
