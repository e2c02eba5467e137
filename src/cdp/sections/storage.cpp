#include "cdp/sections/storage.hpp"

#include <fmt/format.h>

#include "base/saturating.hpp"
#include "cdp/endpoint.hpp"
#include "cdp/page_scripts.hpp"
#include "cdp/sections/protocol_json.hpp"
#include "core/redact.hpp"

namespace vistrel::cdp {
namespace {

using model::StorageKind;

// The "stores" one database lists in the page script's result.
std::vector<ObjectStoreEntry> script_stores(const json::Value& database) {
  std::vector<ObjectStoreEntry> stores;
  if (const json::Value::Array* listed = member_array(&database, "stores")) {
    for (const json::Value& store : *listed) {
      if (auto entry = parse_store_count(store)) stores.push_back(std::move(*entry));
    }
  }
  return stores;
}

// Items go straight into the section; beyond the cap they are only counted.
class StorageSink {
 public:
  explicit StorageSink(model::StorageSection& section) : section_(section) {
    total_ = section.total_count && *section.total_count >= section.items.size()
                 ? *section.total_count
                 : section.items.size();
  }

  void add(StorageKind kind, std::optional<std::string> scope, std::string key, std::string value,
           std::vector<std::string> flags = {}) {
    total_ = base::saturating_add(total_, 1);
    if (section_.items.size() >= model::MAX_STORAGE_ITEMS) {
      section_.truncated = true;
      return;
    }
    section_.items.push_back(
        {kind, std::move(scope), std::move(key), std::move(value), std::move(flags)});
  }

  void finish() {
    if (section_.truncated) section_.total_count = total_;
  }

 private:
  model::StorageSection& section_;
  std::uint64_t total_;
};

CdpPendingCall send_step(CdpClient& client, Deadline overall, std::uint64_t timeout_ms,
                         std::string_view method, const json::Value& params) {
  return cdp_send(client, method, params, step_deadline(overall, timeout_ms), timeout_ms);
}

CdpPendingCall send_step_evaluate(CdpClient& client, Deadline overall, std::uint64_t timeout_ms,
                                  std::string_view script, bool await_promise) {
  return cdp_send_evaluate(client, script, await_promise, step_deadline(overall, timeout_ms),
                           timeout_ms);
}

json::Value origin_params(const std::string& origin) {
  return json::Value(json::Value::Object{{"securityOrigin", json::Value(origin)}});
}

// The caches the protocol names, each with its entry-count call when it has an id.
struct CacheCalls {
  CdpResult<CdpReply> names;
  std::vector<std::pair<const std::string*, std::optional<CdpPendingCall>>> named;
};

struct StorageCapture {
  CdpClient& client;
  Deadline overall;
  std::uint64_t timeout_ms;
  std::optional<std::string> origin;
  StorageSink sink;
  std::optional<CacheCalls> caches;  // read ahead, so that their calls join the databases'
  bool mask_cut_values;              // the capture is redacted

  CdpPendingCall send(std::string_view method, const json::Value& params) {
    return send_step(client, overall, timeout_ms, method, params);
  }
  CdpPendingCall send_evaluate(std::string_view script, bool await_promise) {
    return send_step_evaluate(client, overall, timeout_ms, script, await_promise);
  }
  CdpResult<CdpReply> call(std::string_view method, const json::Value& params) {
    return cdp_await(client, send(method, params));
  }
};

void add_web_storage_pairs(StorageCapture& capture, const json::Value& found, std::string_view key,
                           StorageKind kind) {
  const json::Value::Array* pairs = member_array(&found, key);
  if (pairs == nullptr) return;
  for (const json::Value& pair : *pairs) {
    const json::Value::Array* items = pair.as_array();
    if (items == nullptr || items->size() < 2) continue;
    const std::string* name = (*items)[0].as_string();
    const std::string* value = (*items)[1].as_string();
    if (name == nullptr || value == nullptr) continue;
    // The script marks a value it cut; its end may lie inside a secret.
    bool cut = items->size() > 2 && (*items)[2].as_bool() == true;
    capture.sink.add(kind, capture.origin, *name,
                     cut && capture.mask_cut_values ? core::redact_cut_text(*value) : *value);
  }
}

CdpResult<void> collect_web_storage(StorageCapture& capture, const StorageCalls& calls) {
  auto found = cdp_await_evaluate(capture.client, calls.web_storage);
  if (!found) return base::fail(std::move(found).error());
  if (!*found) return {};
  add_web_storage_pairs(capture, **found, "local", StorageKind::local_storage);
  add_web_storage_pairs(capture, **found, "session", StorageKind::session_storage);
  return {};
}

CdpResult<void> collect_cookies(StorageCapture& capture, const StorageCalls& calls) {
  auto reply = cdp_await(capture.client, calls.cookies);
  if (!reply) return base::fail(std::move(reply).error());
  if (!*reply) {
    reply = capture.call("Storage.getCookies", json::Value(json::Value::Object{}));
    if (!reply) return base::fail(std::move(reply).error());
    if (!*reply) return {};
  }
  const json::Value::Array* cookies = member_array(&reply->value(), "cookies");
  if (cookies == nullptr) return {};
  for (const json::Value& cookie : *cookies) {
    const std::string* name = member_string(&cookie, "name");
    if (name == nullptr) continue;
    const std::string* value = member_string(&cookie, "value");
    capture.sink.add(StorageKind::cookie, std::nullopt, *name,
                     value == nullptr ? std::string() : *value, cookie_flags(cookie));
  }
  return {};
}

CdpResult<void> add_databases_from_script(StorageCapture& capture, const CdpPendingCall& script) {
  auto found = cdp_await_evaluate(capture.client, script);
  if (!found) return base::fail(std::move(found).error());
  if (!*found || !(*found)->is_array()) return {};
  std::size_t taken = 0;
  for (const json::Value& database : *(*found)->as_array()) {
    if (taken++ == CDP_STORAGE_MAX_DATABASES) break;
    const std::string* name = member_string(&database, "name");
    if (name == nullptr) continue;
    capture.sink.add(StorageKind::indexed_db, capture.origin, *name,
                     format_store_list(script_stores(database)));
  }
  return {};
}

std::vector<std::string> database_names(const json::Value& result) {
  std::vector<std::string> names;
  const json::Value::Array* listed = member_array(&result, "databaseNames");
  if (listed == nullptr) return names;
  for (const json::Value& name : *listed) {
    if (names.size() == CDP_STORAGE_MAX_DATABASES) break;
    if (const std::string* text = name.as_string()) names.push_back(*text);
  }
  return names;
}

// Every database asked for at once; the answers are read in order.
CdpResult<std::vector<DatabaseEntry>> read_databases(StorageCapture& capture,
                                                     const std::vector<std::string>& names,
                                                     bool& counts_missing) {
  std::vector<CdpPendingCall> calls;
  for (const std::string& name : names) {
    json::Value params = origin_params(*capture.origin);
    params.as_object()->emplace("databaseName", json::Value(name));
    calls.push_back(capture.send("IndexedDB.requestDatabase", params));
  }
  std::vector<DatabaseEntry> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto reply = cdp_await(capture.client, calls[i]);
    if (!reply) return base::fail(std::move(reply).error());
    DatabaseEntry& database = found.emplace_back(DatabaseEntry{names[i], {}});
    if (!*reply) continue;
    const json::Value* described = member(&reply->value(), "databaseWithObjectStores");
    if (const json::Value::Array* stores = member_array(described, "objectStores")) {
      for (const json::Value& store : *stores) {
        if (auto entry = parse_object_store(store, counts_missing)) {
          database.stores.push_back(std::move(*entry));
        }
      }
    }
  }
  return found;
}

CdpResult<void> fill_missing_counts(StorageCapture& capture, std::vector<DatabaseEntry>& found) {
  auto counts = count_indexed_db_stores(capture.client, capture.overall, capture.timeout_ms);
  if (!counts) return base::fail(std::move(counts).error());
  for (DatabaseEntry& database : found) {
    auto stores = counts->find(database.name);
    if (stores == counts->end()) continue;
    for (ObjectStoreEntry& store : database.stores) {
      if (store.count) continue;
      auto counted = stores->second.find(store.name);
      if (counted != stores->second.end()) store.count = counted->second;
    }
  }
  return {};
}

// Reads the cache names and sends the entry-count calls, once. A transport failure is kept for
// collect_caches, so that the databases before it are read as they would be without it.
void send_cache_entries(StorageCapture& capture, const StorageCalls& calls) {
  if (capture.caches) return;
  CacheCalls& found =
      capture.caches.emplace(CacheCalls{cdp_await(capture.client, calls.caches), {}});
  if (!found.names || !*found.names) return;
  const json::Value::Array* caches = member_array(&found.names->value(), "caches");
  if (caches == nullptr) return;
  std::size_t taken = 0;
  for (const json::Value& cache : *caches) {
    if (taken++ == CDP_STORAGE_MAX_CACHES) break;
    const std::string* name = member_string(&cache, "cacheName");
    if (name == nullptr) continue;
    std::optional<CdpPendingCall> entries;
    if (const std::string* id = member_string(&cache, "cacheId")) {
      json::Value params(json::Value::Object{{"cacheId", json::Value(*id)},
                                             {"pageSize", json::Value(1)},
                                             {"skipCount", json::Value(0)}});
      entries = capture.send("CacheStorage.requestEntries", params);
    }
    found.named.emplace_back(name, std::move(entries));
  }
}

CdpResult<void> collect_indexed_db(StorageCapture& capture, const StorageCalls& calls) {
  if (!capture.origin) return add_databases_from_script(capture, calls.databases);
  auto reply = cdp_await(capture.client, calls.databases);
  if (!reply) return base::fail(std::move(reply).error());
  if (!*reply) {
    return add_databases_from_script(capture, capture.send_evaluate(INDEXED_DB_SCRIPT, true));
  }
  std::vector<std::string> names = database_names(reply->value());
  if (!names.empty()) send_cache_entries(capture, calls);
  bool counts_missing = false;
  auto found = read_databases(capture, names, counts_missing);
  if (!found) return base::fail(std::move(found).error());
  if (counts_missing && !base::is_expired(capture.overall)) {
    auto filled = fill_missing_counts(capture, *found);
    if (!filled) return filled;
  }
  for (const DatabaseEntry& database : *found) {
    capture.sink.add(StorageKind::indexed_db, capture.origin, database.name,
                     format_store_list(database.stores));
  }
  return {};
}

CdpResult<void> add_caches_from_script(StorageCapture& capture, const CdpPendingCall& script) {
  auto found = cdp_await_evaluate(capture.client, script);
  if (!found) return base::fail(std::move(found).error());
  if (!*found || !(*found)->is_array()) return {};
  std::size_t taken = 0;
  for (const json::Value& name : *(*found)->as_array()) {
    if (taken++ == CDP_STORAGE_MAX_CACHES) break;
    if (const std::string* text = name.as_string()) {
      capture.sink.add(StorageKind::cache_storage, capture.origin, *text, "cache");
    }
  }
  return {};
}

// The entry counts, asked for together with the databases; the answers are read in order.
CdpResult<void> collect_caches(StorageCapture& capture, const StorageCalls& calls) {
  if (!capture.origin) return add_caches_from_script(capture, calls.caches);
  send_cache_entries(capture, calls);
  CacheCalls& found = *capture.caches;
  if (!found.names) return base::fail(std::move(found.names).error());
  if (!*found.names) {
    return add_caches_from_script(capture, capture.send_evaluate(CACHE_NAMES_SCRIPT, true));
  }
  for (const auto& [name, entries] : found.named) {
    std::string value = "cache";
    if (entries) {
      auto counted = cdp_await(capture.client, *entries);
      if (!counted) return base::fail(std::move(counted).error());
      if (*counted) value = cache_entries_text(counted->value());
    }
    capture.sink.add(StorageKind::cache_storage, capture.origin, *name, std::move(value));
  }
  return {};
}

}  // namespace

StorageCalls send_storage_section(CdpClient& client, Deadline overall, std::uint64_t timeout_ms,
                                  const model::TargetMeta& meta) {
  auto send = [&](std::string_view method, const json::Value& params) {
    return send_step(client, overall, timeout_ms, method, params);
  };
  auto send_evaluate = [&](std::string_view script, bool await_promise) {
    return send_step_evaluate(client, overall, timeout_ms, script, await_promise);
  };
  StorageCalls calls;
  calls.origin = meta.url ? http_url_origin(*meta.url) : std::nullopt;
  calls.web_storage = send_evaluate(WEB_STORAGE_SCRIPT, false);
  calls.cookies = send("Network.getCookies", json::Value(json::Value::Object{}));
  if (calls.origin) {
    json::Value by_origin = origin_params(*calls.origin);
    calls.databases = send("IndexedDB.requestDatabaseNames", by_origin);
    calls.caches = send("CacheStorage.requestCacheNames", by_origin);
  } else {
    calls.databases = send_evaluate(INDEXED_DB_SCRIPT, true);
    calls.caches = send_evaluate(CACHE_NAMES_SCRIPT, true);
  }
  return calls;
}

CdpResult<void> collect_storage_section(CdpClient& client, const StorageCalls& calls,
                                        Deadline overall, std::uint64_t timeout_ms,
                                        bool mask_cut_values, model::Snapshot& snapshot) {
  StorageCapture capture{
      client,       overall,        timeout_ms, calls.origin, StorageSink(snapshot.storage),
      std::nullopt, mask_cut_values};
  for (auto step : {collect_web_storage, collect_cookies, collect_indexed_db, collect_caches}) {
    auto done = step(capture, calls);
    if (!done) return done;
  }
  capture.sink.finish();
  return {};
}

CdpResult<StoreCounts> count_indexed_db_stores(CdpClient& client, Deadline overall,
                                               std::uint64_t timeout_ms) {
  auto found =
      cdp_evaluate(client, INDEXED_DB_SCRIPT, true, step_deadline(overall, timeout_ms), timeout_ms);
  if (!found) return base::fail(std::move(found).error());
  if (!*found) return StoreCounts{};
  return store_counts_from_script(**found);
}

StoreCounts store_counts_from_script(const json::Value& value) {
  StoreCounts counts;
  const json::Value::Array* databases = value.as_array();
  if (databases == nullptr) return counts;
  for (const json::Value& database : *databases) {
    const std::string* name = member_string(&database, "name");
    if (name == nullptr) continue;
    std::map<std::string, std::optional<std::uint64_t>> stores;
    for (ObjectStoreEntry& entry : script_stores(database)) stores[entry.name] = entry.count;
    counts[*name] = std::move(stores);
  }
  return counts;
}

std::optional<ObjectStoreEntry> parse_object_store(const json::Value& store, bool& counts_missing) {
  const std::string* name = member_string(&store, "name");
  if (name == nullptr) return std::nullopt;
  const json::Value* count = store.find("count");
  if (count == nullptr) count = store.find("entriesCount");
  std::optional<std::uint64_t> number = count == nullptr ? std::nullopt : count->as_u64();
  if (!number) counts_missing = true;
  return ObjectStoreEntry{*name, number};
}

std::optional<ObjectStoreEntry> parse_store_count(const json::Value& store) {
  const std::string* name = member_string(&store, "name");
  if (name == nullptr) return std::nullopt;
  return ObjectStoreEntry{*name, member_u64(&store, "count")};
}

std::string format_store_list(const std::vector<ObjectStoreEntry>& stores) {
  if (stores.empty()) return "(no stores)";
  std::string text;
  for (const ObjectStoreEntry& store : stores) {
    if (!text.empty()) text += ", ";
    text += format_store_entry(store);
  }
  return text;
}

std::string format_store_entry(const ObjectStoreEntry& store) {
  if (!store.count) return store.name;
  return fmt::format("{}({})", store.name, *store.count);
}

std::vector<std::string> cookie_flags(const json::Value& cookie) {
  std::vector<std::string> flags;
  if (member_bool(&cookie, "httpOnly") == true) flags.emplace_back("HttpOnly");
  if (member_bool(&cookie, "secure") == true) flags.emplace_back("Secure");
  const std::string* same_site = member_string(&cookie, "sameSite");
  if (same_site != nullptr && !same_site->empty())
    flags.push_back(fmt::format("SameSite={}", *same_site));
  const std::string* domain = member_string(&cookie, "domain");
  if (domain != nullptr && !domain->empty()) flags.push_back(fmt::format("domain={}", *domain));
  const std::string* path = member_string(&cookie, "path");
  if (path != nullptr && !path->empty() && *path != "/")
    flags.push_back(fmt::format("path={}", *path));
  return flags;
}

std::string cache_entries_text(const json::Value& result) {
  if (std::optional<std::uint64_t> count = member_u64(&result, "returnCount")) {
    return fmt::format("{} entries", *count);
  }
  if (const json::Value::Array* entries = member_array(&result, "cacheDataEntries")) {
    return fmt::format("{} entries", entries->size());
  }
  return "cache";
}

}  // namespace vistrel::cdp
