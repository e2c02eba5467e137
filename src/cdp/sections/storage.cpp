#include "cdp/sections/storage.hpp"

#include <fmt/format.h>

#include <variant>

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

json::Value origin_params(const std::string& origin) {
  return json::Value(json::Value::Object{{"securityOrigin", json::Value(origin)}});
}

// One item of a listing with the call its value needs, when it needs one.
struct ItemCall {
  std::string name;
  std::optional<CdpValueCall> call;
};
// A listing after its names were read: a page script to await, or the items of the protocol.
using Listing = std::variant<ScriptCall, std::vector<ItemCall>>;

// The second round's findings: the cookies' reply or the fallback call to await, and the
// listings. A transport failure ends the round; the source it hit returns it in its turn.
struct StorageCapture {
  CdpClient& client;
  const StorageCalls& calls;
  StorageSink sink;
  std::variant<CdpReply, CdpValueCall> cookies = CdpReply(json::Value());
  Listing databases{};
  Listing caches{};
  bool mask_cut_values = false;  // the capture is redacted
};

CdpValueCall send_call(StorageCapture& capture, std::string_view method,
                       const json::Value& params) {
  return cdp_send(capture.client, method, params, capture.calls.budget);
}

// Second round.

CdpResult<void> ask_cookie_fallback(StorageCapture& capture) {
  auto reply = cdp_await(capture.client, capture.calls.cookies);
  if (!reply) return base::fail(std::move(reply).error());
  if (*reply) {
    capture.cookies = std::move(*reply);
  } else {
    capture.cookies = send_call(capture, "Storage.getCookies", json::Value(json::Value::Object{}));
  }
  return {};
}

std::vector<ItemCall> database_calls(StorageCapture& capture, const json::Value& names) {
  std::vector<ItemCall> items;
  const json::Value::Array* listed = member_array(&names, "databaseNames");
  if (listed == nullptr) return items;
  for (const json::Value& name : *listed) {
    if (items.size() == CDP_STORAGE_MAX_DATABASES) break;
    const std::string* text = name.as_string();
    if (text == nullptr) continue;
    json::Value params = origin_params(*capture.calls.origin);
    params.as_object()->emplace("databaseName", json::Value(*text));
    items.push_back({*text, send_call(capture, "IndexedDB.requestDatabase", params)});
  }
  return items;
}

std::vector<ItemCall> cache_calls(StorageCapture& capture, const json::Value& names) {
  std::vector<ItemCall> items;
  const json::Value::Array* caches = member_array(&names, "caches");
  if (caches == nullptr) return items;
  std::size_t taken = 0;
  for (const json::Value& cache : *caches) {
    if (taken++ == CDP_STORAGE_MAX_CACHES) break;
    const std::string* name = member_string(&cache, "cacheName");
    if (name == nullptr) continue;
    ItemCall& item = items.emplace_back(ItemCall{*name, std::nullopt});
    if (const std::string* id = member_string(&cache, "cacheId")) {
      json::Value params(json::Value::Object{{"cacheId", json::Value(*id)},
                                             {"pageSize", json::Value(1)},
                                             {"skipCount", json::Value(0)}});
      item.call = send_call(capture, "CacheStorage.requestEntries", params);
    }
  }
  return items;
}

using ItemsOf = std::vector<ItemCall> (*)(StorageCapture&, const json::Value& names);

// The listing once its names were read: the items `items_of` sends the calls for, or the page
// script when the protocol refused.
CdpResult<void> ask_listing(StorageCapture& capture, const ListingCall& first,
                            std::string_view script, ItemsOf items_of, Listing& listing) {
  if (const auto* by_script = std::get_if<ScriptCall>(&first)) {
    listing = *by_script;
    return {};
  }
  auto reply = cdp_await(capture.client, std::get<NamesCall>(first).call);
  if (!reply) return base::fail(std::move(reply).error());
  if (*reply) {
    listing = items_of(capture, reply->value());
  } else {
    listing = ScriptCall{cdp_send_evaluate(capture.client, script, true, capture.calls.budget)};
  }
  return {};
}

CdpResult<void> ask_databases(StorageCapture& capture) {
  return ask_listing(capture, capture.calls.databases, INDEXED_DB_SCRIPT, database_calls,
                     capture.databases);
}

CdpResult<void> ask_caches(StorageCapture& capture) {
  return ask_listing(capture, capture.calls.caches, CACHE_NAMES_SCRIPT, cache_calls,
                     capture.caches);
}

// Last round.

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
    capture.sink.add(kind, capture.calls.origin, *name,
                     cut && capture.mask_cut_values ? core::redact_cut_text(*value) : *value);
  }
}

CdpResult<void> add_web_storage(StorageCapture& capture) {
  auto found = cdp_await_evaluate(capture.client, capture.calls.web_storage);
  if (!found) return base::fail(std::move(found).error());
  if (!*found) return {};
  add_web_storage_pairs(capture, **found, "local", StorageKind::local_storage);
  add_web_storage_pairs(capture, **found, "session", StorageKind::session_storage);
  return {};
}

CdpResult<void> add_cookies(StorageCapture& capture) {
  if (auto* fallback = std::get_if<CdpValueCall>(&capture.cookies)) {
    auto reply = cdp_await(capture.client, *fallback);
    if (!reply) return base::fail(std::move(reply).error());
    capture.cookies = std::move(*reply);
  }
  const CdpReply& reply = std::get<CdpReply>(capture.cookies);
  if (!reply) return {};
  const json::Value::Array* cookies = member_array(&reply.value(), "cookies");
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

CdpResult<void> add_databases_from_script(StorageCapture& capture, const ScriptCall& script) {
  auto found = cdp_await_evaluate(capture.client, script.call);
  if (!found) return base::fail(std::move(found).error());
  if (!*found || !(*found)->is_array()) return {};
  std::size_t taken = 0;
  for (const json::Value& database : *(*found)->as_array()) {
    if (taken++ == CDP_STORAGE_MAX_DATABASES) break;
    const std::string* name = member_string(&database, "name");
    if (name == nullptr) continue;
    capture.sink.add(StorageKind::indexed_db, capture.calls.origin, *name,
                     format_store_list(script_stores(database)));
  }
  return {};
}

// The databases' answers, read in order.
CdpResult<std::vector<DatabaseEntry>> read_databases(StorageCapture& capture,
                                                     const std::vector<ItemCall>& items,
                                                     bool& counts_missing) {
  std::vector<DatabaseEntry> found;
  for (const ItemCall& item : items) {
    auto reply = cdp_await(capture.client, *item.call);
    if (!reply) return base::fail(std::move(reply).error());
    DatabaseEntry& database = found.emplace_back(DatabaseEntry{item.name, {}});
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
  auto counts = count_indexed_db_stores(capture.client, capture.calls.budget);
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

CdpResult<void> add_databases(StorageCapture& capture) {
  if (const auto* script = std::get_if<ScriptCall>(&capture.databases)) {
    return add_databases_from_script(capture, *script);
  }
  bool counts_missing = false;
  auto found =
      read_databases(capture, std::get<std::vector<ItemCall>>(capture.databases), counts_missing);
  if (!found) return base::fail(std::move(found).error());
  if (counts_missing && !base::is_expired(capture.calls.budget.overall)) {
    auto filled = fill_missing_counts(capture, *found);
    if (!filled) return filled;
  }
  for (const DatabaseEntry& database : *found) {
    capture.sink.add(StorageKind::indexed_db, capture.calls.origin, database.name,
                     format_store_list(database.stores));
  }
  return {};
}

CdpResult<void> add_caches_from_script(StorageCapture& capture, const ScriptCall& script) {
  auto found = cdp_await_evaluate(capture.client, script.call);
  if (!found) return base::fail(std::move(found).error());
  if (!*found || !(*found)->is_array()) return {};
  std::size_t taken = 0;
  for (const json::Value& name : *(*found)->as_array()) {
    if (taken++ == CDP_STORAGE_MAX_CACHES) break;
    if (const std::string* text = name.as_string()) {
      capture.sink.add(StorageKind::cache_storage, capture.calls.origin, *text, "cache");
    }
  }
  return {};
}

CdpResult<void> add_caches(StorageCapture& capture) {
  if (const auto* script = std::get_if<ScriptCall>(&capture.caches)) {
    return add_caches_from_script(capture, *script);
  }
  for (const ItemCall& item : std::get<std::vector<ItemCall>>(capture.caches)) {
    std::string value = "cache";
    if (item.call) {
      auto counted = cdp_await(capture.client, *item.call);
      if (!counted) return base::fail(std::move(counted).error());
      if (*counted) value = cache_entries_text(counted->value());
    }
    capture.sink.add(StorageKind::cache_storage, capture.calls.origin, item.name, std::move(value));
  }
  return {};
}

using Round = CdpResult<void> (*)(StorageCapture&);

// The sources in the order their items go into the section: the call each sends once the first
// answers are read (none for web storage), then what adds its items.
constexpr std::pair<Round, Round> SOURCES[] = {
    {nullptr, add_web_storage},
    {ask_cookie_fallback, add_cookies},
    {ask_databases, add_databases},
    {ask_caches, add_caches},
};

}  // namespace

StorageCalls send_storage_section(CdpClient& client, const CallBudget& budget,
                                  const model::TargetMeta& meta) {
  auto send = [&](std::string_view method, const json::Value& params) {
    return cdp_send(client, method, params, budget);
  };
  auto send_script = [&](std::string_view script) {
    return ScriptCall{cdp_send_evaluate(client, script, true, budget)};
  };
  std::optional<std::string> origin = meta.url ? http_url_origin(*meta.url) : std::nullopt;
  CdpValueCall web_storage = cdp_send_evaluate(client, WEB_STORAGE_SCRIPT, false, budget);
  CdpValueCall cookies = send("Network.getCookies", json::Value(json::Value::Object{}));
  if (!origin) {
    return StorageCalls{std::nullopt,
                        std::move(web_storage),
                        std::move(cookies),
                        send_script(INDEXED_DB_SCRIPT),
                        send_script(CACHE_NAMES_SCRIPT),
                        budget};
  }
  json::Value by_origin = origin_params(*origin);
  NamesCall databases{send("IndexedDB.requestDatabaseNames", by_origin)};
  NamesCall caches{send("CacheStorage.requestCacheNames", by_origin)};
  return StorageCalls{std::move(origin),    std::move(web_storage), std::move(cookies),
                      std::move(databases), std::move(caches),      budget};
}

CdpResult<void> collect_storage_section(CdpClient& client, const StorageCalls& calls,
                                        bool mask_cut_values, model::Snapshot& snapshot) {
  StorageCapture capture{.client = client,
                         .calls = calls,
                         .sink = StorageSink(snapshot.storage),
                         .mask_cut_values = mask_cut_values};
  std::optional<core::CollectError> failure;
  std::size_t asked = 0;
  for (const auto& [ask, add] : SOURCES) {
    if (ask != nullptr) {
      auto sent = ask(capture);
      if (!sent) {
        failure = std::move(sent).error();
        break;
      }
    }
    ++asked;
  }
  for (std::size_t source = 0; source < asked; ++source) {
    auto added = SOURCES[source].second(capture);
    if (!added) return added;
  }
  if (failure) return base::fail(std::move(*failure));
  capture.sink.finish();
  return {};
}

CdpResult<StoreCounts> count_indexed_db_stores(CdpClient& client, const CallBudget& budget) {
  auto found = cdp_evaluate(client, INDEXED_DB_SCRIPT, true, budget);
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
