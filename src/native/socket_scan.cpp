/*
 * Narrows the system socket tables to the rows of the requested processes. scan_process_sockets
 * removes protected pids from the request, reads the tables only if a pid is left, and passes the
 * rows to filter_process_sockets, which drops foreign and repeated rows, sorts by
 * socket_entry_order and cuts the list. The two-argument-free entry point supplies the live system
 * and tables; the other overload takes them from the caller.
 */
#include "native/socket_scan.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "base/text.hpp"
#include "native/process_inventory.hpp"

namespace vistrel::native {

namespace {

struct SocketEntryHash {
  // Equal entries must hash alike, so the hash reads only fields of the entry. An absent remote
  // mixes in 0; a collision costs time but loses no row, since the set then compares for equality.
  std::size_t operator()(const model::SocketEntry& entry) const {
    std::size_t hash = std::hash<std::string>{}(entry.local);
    auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6); };
    mix(std::hash<std::string>{}(entry.proto));
    mix(std::hash<std::string>{}(entry.state));
    mix(entry.remote ? std::hash<std::string>{}(*entry.remote) : 0);
    mix(entry.pid);
    return hash;
  }
};

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

}  // namespace

int socket_state_rank(const model::SocketEntry& entry) {
  if (model::socket_is_listening(entry)) return 0;
  if (base::ascii_iequals(entry.state, "established")) return 1;
  if (base::ascii_iequals(entry.state, "bound")) return 2;
  return 3;
}

std::strong_ordering socket_entry_order(const model::SocketEntry& a, const model::SocketEntry& b) {
  // The first difference decides, so a listening tcp6 row comes before an established tcp row.
  if (auto c = socket_state_rank(a) <=> socket_state_rank(b); c != 0) return c;
  if (auto c = compare_bytes(a.proto, b.proto); c != 0) return c;
  if (auto c = compare_bytes(a.local, b.local); c != 0) return c;
  if (a.remote.has_value() != b.remote.has_value()) {
    return a.remote.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Both sides have a remote or neither has, so testing a alone makes both dereferences valid.
  if (a.remote) {
    if (auto c = compare_bytes(*a.remote, *b.remote); c != 0) return c;
  }
  return a.pid <=> b.pid;
}

SocketScan filter_process_sockets(std::vector<model::SocketEntry> rows, const PidSet& allowed,
                                  const PidSet& protected_set) {
  std::vector<model::SocketEntry> kept;
  std::unordered_set<model::SocketEntry, SocketEntryHash> seen;
  for (model::SocketEntry& row : rows) {
    if (!allowed.contains(row.pid) || protected_set.contains(row.pid)) continue;
    // insert copies the row, which leaves it whole for the move below; moving first would put an
    // emptied row into the set.
    if (!seen.insert(row).second) continue;
    kept.push_back(std::move(row));
  }
  // Two states of rank 3 can compare equal here while being different rows; the stable sort keeps
  // them in input order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return socket_entry_order(a, b) < 0; });
  // The total is taken before the cut: 602 distinct rows give 500 rows and a total of 602.
  std::uint64_t total = kept.size();
  if (kept.size() > SOCKET_SCAN_LIMIT) kept.resize(SOCKET_SCAN_LIMIT);
  return SocketScan{std::move(kept), total};
}

SocketScanResult scan_process_sockets(const std::vector<std::uint32_t>& pids) {
  // Returns before the live socket source is created.
  if (pids.empty()) return SocketScan{};
  auto source = os::system_socket_tables(pids);
  return scan_process_sockets(pids, host_process_system(), *source);
}

SocketScanResult scan_process_sockets(const std::vector<std::uint32_t>& pids,
                                      const ProcessSystem& system, os::SocketTableSource& source) {
  if (pids.empty()) return SocketScan{};
  PidSet protected_set = protected_pids(system);
  PidSet allowed;
  for (std::uint32_t pid : pids) {
    if (!protected_set.contains(pid)) allowed.insert(pid);
  }
  if (allowed.empty()) return SocketScan{};
  auto rows = query_socket_tables(source);
  if (!rows) return base::fail(std::move(rows).error());
  // protected_set is passed on, so the filter excludes protected pids by its own test as well.
  return filter_process_sockets(std::move(*rows), allowed, protected_set);
}

}  // namespace vistrel::native
