#pragma once

// The sockets of a set of processes: every row of the system tables owned by a requested,
// unprotected process, repeats removed, listening and established sockets first, at most 500
// with the count of all that were found.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "model/snapshot.hpp"
#include "native/os/sockets.hpp"
#include "native/process_system.hpp"
#include "native/socket_table.hpp"

namespace vistrel::native {

inline constexpr std::size_t SOCKET_SCAN_LIMIT = 500;

using PidSet = std::unordered_set<std::uint32_t>;

struct SocketScan {
  std::vector<model::SocketEntry> rows;  // the first 500 in order
  std::uint64_t total = 0;               // every row found, those past the cut included
};

using SocketScanResult = base::Result<SocketScan, core::CollectError>;

// 0 listening, 1 established, 2 bound (UDP), 3 anything else.
int socket_state_rank(const model::SocketEntry& entry);
// Rank, proto, local, remote (absent first), pid; the state text beyond its rank is ignored.
std::strong_ordering socket_entry_order(const model::SocketEntry& a, const model::SocketEntry& b);

// The rows of allowed, unprotected pids without repeats, ordered, the first 500.
SocketScan filter_process_sockets(std::vector<model::SocketEntry> rows, const PidSet& allowed,
                                  const PidSet& protected_set);

// Reads no table when no requested pid is left after removing the protected ones. Fails with
// `Other` only when all four tables fail.
SocketScanResult scan_process_sockets(const std::vector<std::uint32_t>& pids);
SocketScanResult scan_process_sockets(const std::vector<std::uint32_t>& pids,
                                      const ProcessSystem& system, os::SocketTableSource& source);

}  // namespace vistrel::native
