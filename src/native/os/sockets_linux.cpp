/*
 * Builds the socket tables in the IP Helper layout from the text files under /proc/net. Those
 * files name a socket's inode but not its process, so the owners come from a map made by reading
 * the candidates' descriptor links in /proc/<pid>/fd. The first read builds that map, then the
 * requested table; both are kept for the life of the source. A caller can therefore ask for the
 * size and then fetch exactly the table that was measured.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "native/os/sockets.hpp"

namespace vistrel::native::os {

namespace {

// Win32 error codes, since that is what callers of read() expect on each platform.
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kGeneralFailure = 31;

using Image = std::vector<std::byte>;
using OwnerMap = std::unordered_map<std::uint64_t, std::uint32_t>;

struct TableImage {
  std::uint32_t code = kNoError;
  Image bytes{};  // empty: no table at all
};

// Linux TCP states (include/net/tcp_states.h) to the MIB_TCP_STATE values.
std::uint32_t mib_tcp_state(unsigned linux_state) {
  // Indexed by the Linux state: listening is 10 there and 2 here, established is 1 and becomes 5.
  // States 3 and 12 both map to 4, and anything past the table gives 0.
  constexpr std::array<std::uint32_t, 13> kStates = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};
  return linux_state < kStates.size() ? kStates[linux_state] : 0;
}

const char* proc_net_file(SocketTable table) {
  switch (table) {
    case SocketTable::tcp4:
      return "/proc/net/tcp";
    case SocketTable::udp4:
      return "/proc/net/udp";
    case SocketTable::tcp6:
      return "/proc/net/tcp6";
    case SocketTable::udp6:
      return "/proc/net/udp6";
  }
  return "";
}

bool is_ipv6(SocketTable table) { return table == SocketTable::tcp6 || table == SocketTable::udp6; }
bool is_tcp(SocketTable table) { return table == SocketTable::tcp4 || table == SocketTable::tcp6; }

void append_word(Image& image, std::uint32_t word) {
  std::byte bytes[4];
  std::memcpy(bytes, &word, 4);
  image.insert(image.end(), bytes, bytes + 4);
}

// "0100007F:1F90": each 8-digit group is a 32-bit word of the address in network byte order
// as the host reads it; the port is in host order.
struct ProcAddress {
  std::vector<std::uint32_t> words{};
  std::uint16_t port = 0;
};

std::optional<std::uint32_t> parse_hex(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is not a hex digit, so the end must be checked
  // too, or "12G4" would pass as 0x12.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<ProcAddress> parse_address(std::string_view text, std::size_t words) {
  std::size_t colon = text.find(':');
  // An IPv4 address has its colon at 8 and 13 characters in all, an IPv6 one has it at 32 and 37
  // in all. This keeps the slices below in range and the port within four digits, so it fits 16
  // bits.
  if (colon != words * 8 || text.size() != colon + 5) return std::nullopt;
  ProcAddress address;
  for (std::size_t i = 0; i < words; ++i) {
    auto word = parse_hex(text.substr(i * 8, 8));
    if (!word) return std::nullopt;
    address.words.push_back(*word);
  }
  auto port = parse_hex(text.substr(colon + 1));
  if (!port) return std::nullopt;
  address.port = static_cast<std::uint16_t>(*port);
  return address;
}

void append_address(Image& image, const ProcAddress& address, bool with_scope) {
  // The words already have network order in memory and are copied as they are: on a little-endian
  // host 0100007F is stored as 7F 00 00 01, which is 127.0.0.1.
  for (std::uint32_t word : address.words) append_word(image, word);
  // IPv6 rows have a scope id between address and port; /proc/net does not give one, so it is 0.
  if (with_scope) append_word(image, 0);
  // Swaps the port's two bytes: 8080 is 0x1F90 and goes in as 0x901F, which a little-endian host
  // stores as 1F 90, network order.
  append_word(image, static_cast<std::uint32_t>((address.port & 0xFFu) << 8 | address.port >> 8));
}

void append_row(Image& image, SocketTable table, const ProcAddress& local,
                const ProcAddress& remote, std::uint32_t state, std::uint32_t pid) {
  bool v6 = is_ipv6(table);
  // The state comes first in an IPv4 TCP row but after both addresses in an IPv6 one, and UDP rows
  // have neither state nor remote address. The rows are thus 24 bytes for tcp4, 12 for udp4, 56
  // for tcp6 and 28 for udp6.
  if (is_tcp(table) && !v6) append_word(image, state);
  append_address(image, local, v6);
  if (is_tcp(table)) append_address(image, remote, v6);
  if (is_tcp(table) && v6) append_word(image, state);
  append_word(image, pid);
}

void add_socket_owners(std::uint32_t pid, OwnerMap& owners) {
  std::string fd_path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = ::opendir(fd_path.c_str());
  // Another user's descriptors usually cannot be listed; sockets held only there end up with owner
  // 0.
  if (fds == nullptr) return;
  char target[64];
  while (dirent* fd = ::readdir(fds)) {
    // One byte is held back for the terminator written below, as readlinkat adds none.
    ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
    if (length < 9 || std::strncmp(target, "socket:[", 8) != 0) continue;
    target[length] = '\0';
    // "socket:[48213]" gives 48213, as the number ends at the bracket. An inode already in the map
    // keeps its first pid.
    owners.try_emplace(std::strtoull(target + 8, nullptr, 10), pid);
  }
  ::closedir(fds);
}

std::vector<std::uint32_t> every_pid() {
  std::vector<std::uint32_t> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') pids.push_back(static_cast<std::uint32_t>(pid));
  }
  ::closedir(proc);
  return pids;
}

// Socket inodes to the lowest of the given pids holding a descriptor for them.
OwnerMap find_socket_owners(std::vector<std::uint32_t> pids) {
  if (pids.empty()) pids = every_pid();
  // Ascending order is what makes the lowest pid win when several processes share a socket, since
  // the first one entered stays.
  std::sort(pids.begin(), pids.end());
  OwnerMap owners;
  for (std::uint32_t pid : pids) add_socket_owners(pid, owners);
  return owners;
}

TableImage build_table(SocketTable table, const OwnerMap& owners) {
  std::ifstream file(proc_net_file(table));
  if (!file) {
    // A missing file, as for tcp6 on a host without IPv6, is no error but an empty image, which
    // read() reports as success with size 0.
    if (errno == ENOENT) return {};
    return {errno == EACCES ? kAccessDenied : kGeneralFailure, {}};
  }
  Image image;
  // Holds the place of the row count, which is filled in once the rows are known.
  append_word(image, 0);
  std::uint32_t count = 0;
  std::size_t words = is_ipv6(table) ? 4 : 1;
  std::string line;
  std::getline(file, line);  // the column titles
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local_text, remote_text, state_text, skip;
    fields >> slot >> local_text >> remote_text >> state_text;
    std::uint64_t inode = 0;
    // Passes over the queues, the timer, the retransmits, the uid and the timeout, which stand
    // between state and inode.
    for (int i = 0; i < 5; ++i) fields >> skip;
    fields >> inode;
    auto local = parse_address(local_text, words);
    auto remote = parse_address(remote_text, words);
    auto linux_state = parse_hex(state_text);
    // A short or malformed line is dropped and not counted, so the count matches the rows in the
    // image.
    if (!fields || !local || !remote || !linux_state) continue;
    auto owner = owners.find(inode);
    std::uint32_t pid = owner == owners.end() ? 0 : owner->second;
    append_row(image, table, *local, *remote, mib_tcp_state(*linux_state), pid);
    ++count;
  }
  std::memcpy(image.data(), &count, 4);
  return {kNoError, std::move(image)};
}

// One scan's view of /proc/net: each table and the owner map are read once, on first use.
class ProcNetTables final : public SocketTableSource {
 public:
  explicit ProcNetTables(std::vector<std::uint32_t> owners) : candidates_(std::move(owners)) {}

  std::uint32_t read(SocketTable table, void* buffer, std::uint32_t& size) override {
    const TableImage& image = image_of(table);
    if (image.code != kNoError) return image.code;
    std::uint32_t needed = static_cast<std::uint32_t>(image.bytes.size());
    // A null or too small buffer only gets the needed size back. The image is cached, so that size
    // still holds on the next call.
    if (buffer == nullptr || size < needed) {
      size = needed;
      return needed == 0 ? kNoError : kInsufficientBuffer;
    }
    std::memcpy(buffer, image.bytes.data(), needed);
    size = needed;
    return kNoError;
  }

 private:
  const TableImage& image_of(SocketTable table) {
    // The enum's values 0 to 3 index the four slots; a fifth table would need a larger array.
    auto& slot = images_[static_cast<std::size_t>(table)];
    if (!slot) {
      // The owner search walks many directories, so its one result serves all the tables of the
      // scan.
      if (!owners_) owners_ = find_socket_owners(candidates_);
      slot = build_table(table, *owners_);
    }
    return *slot;
  }

  std::vector<std::uint32_t> candidates_;
  std::optional<OwnerMap> owners_;
  std::array<std::optional<TableImage>, 4> images_;
};

}  // namespace

std::unique_ptr<SocketTableSource> system_socket_tables(const std::vector<std::uint32_t>& owners) {
  return std::make_unique<ProcNetTables>(owners);
}

}  // namespace vistrel::native::os
