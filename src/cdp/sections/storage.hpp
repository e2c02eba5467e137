#pragma once

// The storage section of a web target: local and session storage, cookies, IndexedDB databases
// with their object stores and record counts, and CacheStorage caches with their entry counts.
// The protocol is asked where it offers a call for the page's origin; page scripts fill in
// where it does not or refuses. Values are stored as read, but for the end of a value cut at its
// length limit; redaction comes later.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cdp/client.hpp"
#include "json/value.hpp"
#include "model/snapshot.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t CDP_STORAGE_MAX_DATABASES = 50;
inline constexpr std::size_t CDP_STORAGE_MAX_CACHES = 50;

struct ObjectStoreEntry {
  std::string name;
  std::optional<std::uint64_t> count;
  friend bool operator==(const ObjectStoreEntry&, const ObjectStoreEntry&) = default;
};

struct DatabaseEntry {
  std::string name;
  std::vector<ObjectStoreEntry> stores;
};

// Database name to (store name to record count).
using StoreCounts = std::map<std::string, std::map<std::string, std::optional<std::uint64_t>>>;

// A source asked of a page script, and one asked of the protocol for its names first.
struct ScriptCall {
  CdpValueCall call;
};
struct NamesCall {
  CdpValueCall call;
};
using ListingCall = std::variant<NamesCall, ScriptCall>;

// The section's first round, sent ahead with the other sections: the web storage script, the
// cookies, and the database and cache listings, asked of the protocol for the page's origin
// or, without one, of the page scripts.
struct StorageCalls {
  std::optional<std::string> origin;  // the scope of the items
  CdpValueCall web_storage;
  CdpValueCall cookies;
  ListingCall databases;
  ListingCall caches;
  CallBudget budget;
};

StorageCalls send_storage_section(CdpClient& client, const CallBudget& budget,
                                  const model::TargetMeta& meta);
// Then the calls each item needs, sent once the names are known, and last the answers, read in
// the order the items go into the section. Items found before a transport failure stay in it.
// With `mask_cut_values` (redaction on), a web-storage value the page script cut has a partial
// secret at its cut end masked.
CdpResult<void> collect_storage_section(CdpClient& client, const StorageCalls& calls,
                                        bool mask_cut_values, model::Snapshot& snapshot);
// The record counts the IndexedDB script finds.
CdpResult<StoreCounts> count_indexed_db_stores(CdpClient& client, const CallBudget& budget);

// A protocol object store; `counts_missing` is set when it has no usable count.
std::optional<ObjectStoreEntry> parse_object_store(const json::Value& store, bool& counts_missing);
// A store of the IndexedDB script's result.
std::optional<ObjectStoreEntry> parse_store_count(const json::Value& store);
StoreCounts store_counts_from_script(const json::Value& value);
// "users(12), cache", or "(no stores)".
std::string format_store_list(const std::vector<ObjectStoreEntry>& stores);
std::string format_store_entry(const ObjectStoreEntry& store);
// The flags of one protocol cookie, in their fixed order.
std::vector<std::string> cookie_flags(const json::Value& cookie);
// "{} entries" from a CacheStorage.requestEntries result, or "cache".
std::string cache_entries_text(const json::Value& result);

}  // namespace vistrel::cdp
