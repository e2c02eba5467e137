// Feeds arbitrary bytes to the snapshot reader. Whatever reads must write and read back to the
// same snapshot, and writing that again must give the same bytes, in both layouts.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/snapshot_json.hpp"

namespace {

using vistrel::model::Snapshot;

void check_round_trip(const Snapshot& snapshot, std::string (*serialize)(const Snapshot&)) {
  std::string text = serialize(snapshot);
  auto again = vistrel::model::parse_snapshot_json(text);
  if (!again || !(*again == snapshot) || serialize(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto snapshot = vistrel::model::parse_snapshot_json(bytes);
  if (!snapshot) {
    if (snapshot.error().message.empty()) std::abort();
    return 0;
  }
  check_round_trip(*snapshot, vistrel::model::snapshot_serialize_pretty);
  check_round_trip(*snapshot, vistrel::model::snapshot_serialize_compact);
  return 0;
}
