/*
 * Builds the snapshot's list of network requests from captured protocol events, optional response
 * bodies and the page's resource timing. The work is split so that calls overlap:
 * send_network_section folds the events into one entry per request id and puts the first calls in
 * flight, and collect_network_section awaits them and appends the result. NetworkCalls carries the
 * state between the two. Its `bodies` are indexes into `entries`, and `body_calls` runs parallel
 * to `bodies`, so none of the three may be reordered before the previews are stored.
 */
#include "cdp/sections/network.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/saturating.hpp"
#include "base/text.hpp"
#include "cdp/page_scripts.hpp"
#include "cdp/sections/protocol_json.hpp"
#include "core/redact.hpp"

namespace vistrel::cdp {
namespace {

// Merges the events of each request id into one entry. Only a request or a response can create an
// entry; the two loading events update an existing one and are otherwise dropped, as no URL is
// read from them.
class NetworkFold {
 public:
  void request_will_be_sent(const std::string& id, const json::Value& params);
  void response_received(const std::string& id, const json::Value& params);
  void loading_finished(const std::string& id, const json::Value& params);
  void loading_failed(const std::string& id, const json::Value& params);
  std::vector<NetworkEntry> take();

 private:
  NetworkEntry& create(const std::string& id, std::string method, std::string url,
                       std::optional<double> start);
  NetworkEntry* find(const std::string& id);

  std::unordered_map<std::string, NetworkEntry> entries_;
  // Ids by first appearance, since the map has no order of its own. Each id is listed once.
  std::vector<std::string> order_;
};

// The id must not be in `entries_` yet. A second call would list it twice in `order_`, and `take`
// would then move the same entry out twice.
NetworkEntry& NetworkFold::create(const std::string& id, std::string method, std::string url,
                                  std::optional<double> start) {
  order_.push_back(id);
  NetworkEntry& entry = entries_[id];
  entry.request.method = std::move(method);
  entry.request.url = std::move(url);
  entry.started_at = start;
  entry.request_id = id;
  return entry;
}

NetworkEntry* NetworkFold::find(const std::string& id) {
  auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

// A redirect repeats the event under the same id. The entry then shows the latest method and URL,
// while new headers are merged over the earlier ones.
void NetworkFold::request_will_be_sent(const std::string& id, const json::Value& params) {
  const json::Value* request = member(&params, "request");
  if (request == nullptr) return;
  const std::string* method = member_string(request, "method");
  const std::string* url = member_string(request, "url");
  if (url == nullptr || url->empty()) return;
  std::string upper = method == nullptr ? "GET" : *method;
  // Converts ASCII letters only, so the result does not depend on the locale.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::optional<double> start = member_number(&params, "timestamp");
  NetworkEntry* entry = find(id);
  if (entry == nullptr) {
    entry = &create(id, std::move(upper), *url, start);
  } else {
    entry->request.method = std::move(upper);
    entry->request.url = *url;
    // The first start is kept so that the duration spans the whole redirect chain: with starts at
    // 10.0 and 10.5 and an end at 11.0 it is 1000 ms, not 500.
    if (!entry->started_at) entry->started_at = start;
  }
  merge_cdp_headers(member(request, "headers"), entry->request.headers);
}

std::optional<std::uint16_t> http_status(const json::Value* response) {
  std::optional<std::uint64_t> status = member_u64(response, "status");
  // The limit keeps the cast from wrapping: 70000 would otherwise become 4464.
  if (!status || *status >= 65536) return std::nullopt;
  return static_cast<std::uint16_t>(*status);
}

void NetworkFold::response_received(const std::string& id, const json::Value& params) {
  const json::Value* response = member(&params, "response");
  if (response == nullptr) return;
  std::optional<std::uint16_t> status = http_status(response);
  std::optional<std::string> status_text = non_blank_trimmed(member_string(response, "statusText"));
  const std::string* url_member = member_string(response, "url");
  std::string url = url_member == nullptr ? std::string() : *url_member;
  std::optional<double> size = member_number(response, "encodedDataLength");
  NetworkEntry* entry = find(id);
  // No request event was folded for this id, so GET stands in for the method and the response's
  // own timestamp becomes the start. The duration then leaves out the wait before the response.
  if (entry == nullptr) entry = &create(id, "GET", url, member_number(&params, "timestamp"));
  model::NetRequest& request = entry->request;
  if (request.url.empty() && !url.empty()) request.url = url;
  if (status) {
    request.status = status;
    if (*status >= 400) {
      request.failed = true;
      // An error already recorded is kept. HTTP/2 sends no reason phrase, so a 404 may be marked
      // failed without any error text.
      if (!request.error) request.error = status_text;
    }
  }
  // A provisional size, which loading_finished replaces with its own. Zero is ignored here but
  // accepted there, where it means that the completed load transferred nothing.
  if (size && *size > 0) request.bytes = round_to_u64(*size);
  // Goes into the same map as the request headers, so the response's value wins where both use the
  // same key.
  merge_cdp_headers(member(response, "headers"), request.headers);
}

// Timestamps are in seconds: 12.5 to 12.75 gives 250 ms. A missing start or end, or an end before
// the start, leaves the duration as it was.
void set_duration(NetworkEntry& entry, const json::Value& params) {
  std::optional<double> end = member_number(&params, "timestamp");
  if (entry.started_at && end && *end >= *entry.started_at) {
    entry.request.duration_ms = round_to_u64((*end - *entry.started_at) * 1000);
  }
}

void NetworkFold::loading_finished(const std::string& id, const json::Value& params) {
  NetworkEntry* entry = find(id);
  if (entry == nullptr) return;
  entry->finished = true;
  set_duration(*entry, params);
  std::optional<double> size = member_number(&params, "encodedDataLength");
  if (size && *size >= 0) entry->request.bytes = round_to_u64(*size);
}

void NetworkFold::loading_failed(const std::string& id, const json::Value& params) {
  NetworkEntry* entry = find(id);
  if (entry == nullptr) return;
  entry->request.failed = true;
  // The error text replaces an earlier one, such as the status text of a 404. The canceled flag
  // counts only when there is no text, and with neither the earlier error stays.
  if (auto text = non_blank_trimmed(member_string(&params, "errorText"))) {
    entry->request.error = std::move(text);
  } else if (member_bool(&params, "canceled") == true) {
    entry->request.error = "canceled";
  }
  set_duration(*entry, params);
}

std::vector<NetworkEntry> NetworkFold::take() {
  std::vector<NetworkEntry> ordered;
  ordered.reserve(order_.size());
  // Moves the entries out, so the fold must not be used afterwards.
  for (const std::string& id : order_) ordered.push_back(std::move(entries_[id]));
  return ordered;
}

bool is_problem(const model::NetRequest& request) {
  return request.failed || request.error || (request.status && *request.status >= 400);
}

// Asks for the next body in fetch order; false when none is left or the capture's time is up.
bool send_next_body(CdpClient& client, NetworkCalls& calls) {
  // Each send appends one call, so the number of calls made is also the position of the next body
  // to fetch.
  std::size_t next = calls.body_calls.size();
  if (next == calls.bodies.size() || base::is_expired(calls.budget.overall)) return false;
  json::Value params(json::Value::Object{
      {"requestId", json::Value(calls.entries[calls.bodies[next]].request_id)}});
  calls.body_calls.push_back(cdp_send(client, "Network.getResponseBody", params, calls.budget));
  return true;
}

// Keeps a sliding window: each reply makes room for one more call. With three in flight and five
// bodies, awaiting call 0 sends call 3 and awaiting call 1 sends call 4. The loop reads the size
// anew on each pass because `body_calls` grows meanwhile.
CdpResult<void> collect_body_previews(CdpClient& client, NetworkCalls& calls) {
  for (std::size_t index = 0; index < calls.body_calls.size(); ++index) {
    auto reply = cdp_await(client, calls.body_calls[index]);
    if (!reply) return base::fail(std::move(reply).error());
    // Comes before the check for an empty reply, so that a request without a body still passes its
    // place on to the next.
    send_next_body(client, calls);
    if (!*reply) continue;
    if (auto preview = body_preview_text(reply->value(), calls.mask_cut_bodies)) {
      calls.entries[calls.bodies[index]].request.body_preview = std::move(preview);
    }
  }
  return {};
}

std::optional<std::uint16_t> timing_status(const json::Value& element) {
  std::optional<std::uint64_t> status = member_u64(&element, "responseStatus");
  // Browsers report 0 when they withhold the status, so it is read as unknown.
  if (!status || *status == 0 || *status > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*status);
}

// Browsers report a transferSize of 0 for cache hits, among others, so a zero falls through: 0
// with an encodedBodySize of 1200 gives 1200.
std::optional<std::uint64_t> timing_bytes(const json::Value& element) {
  for (std::string_view key : {"transferSize", "encodedBodySize"}) {
    std::optional<std::uint64_t> size = member_u64(&element, key);
    if (size && *size > 0) return size;
  }
  return std::nullopt;
}

}  // namespace

// Events must come in the order they arrived, because later ones overwrite fields of earlier ones.
// Those without a request id or with another method are ignored.
std::vector<NetworkEntry> fold_network_events(const std::vector<CdpEvent>& events) {
  NetworkFold fold;
  for (const CdpEvent& event : events) {
    const std::string* id = member_string(&event.params, "requestId");
    if (id == nullptr) continue;
    if (event.method == "Network.requestWillBeSent") {
      fold.request_will_be_sent(*id, event.params);
    } else if (event.method == "Network.responseReceived") {
      fold.response_received(*id, event.params);
    } else if (event.method == "Network.loadingFinished") {
      fold.loading_finished(*id, event.params);
    } else if (event.method == "Network.loadingFailed") {
      fold.loading_failed(*id, event.params);
    }
  }
  return fold.take();
}

// Returns indexes into `entries`, problems first and the newest first within each group. For a
// 200, a 404, a 200 and a 500 in that order the result is 3, 1, 2, 0, so the size limit drops old
// successes first.
std::vector<std::size_t> body_preview_candidates(const std::vector<NetworkEntry>& entries) {
  std::vector<std::size_t> problems;
  std::vector<std::size_t> others;
  // The test runs before the decrement, so the unsigned index covers size - 1 down to 0 and an
  // empty list is never entered.
  for (std::size_t i = entries.size(); i-- > 0;) {
    const NetworkEntry& entry = entries[i];
    if (!entry.finished && !entry.request.status) continue;
    (is_problem(entry.request) ? problems : others).push_back(i);
  }
  problems.insert(problems.end(), others.begin(), others.end());
  if (problems.size() > MAX_BODY_PREVIEWS) problems.resize(MAX_BODY_PREVIEWS);
  return problems;
}

std::optional<std::string> body_preview_text(const json::Value& result, bool mask_cut_end) {
  const std::string* body = member_string(&result, "body");
  if (body == nullptr || body->empty()) return std::nullopt;
  if (member_bool(&result, "base64Encoded") == true) {
    return fmt::format("<base64 {} bytes>", body->size());
  }
  std::string preview = cut_chars_with_ellipsis(*body, BODY_PREVIEW_CHARS);
  // A preview that differs from the body was cut, and the cut may have left part of a secret that
  // no longer matches a redaction rule.
  if (mask_cut_end && preview != *body) return core::redact_cut_text(preview);
  return preview;
}

std::vector<model::NetRequest> resource_timing_requests(const json::Value& entries,
                                                        const std::set<std::string>& known_urls) {
  std::vector<model::NetRequest> requests;
  const json::Value::Array* elements = entries.as_array();
  if (elements == nullptr) return requests;
  for (const json::Value& element : *elements) {
    std::optional<std::string> name = non_blank_trimmed(member_string(&element, "name"));
    // Drops what the events already reported. The set is not extended here, so a URL that timing
    // lists twice gives two requests.
    if (!name || known_urls.count(*name) != 0) continue;
    model::NetRequest request;
    // Resource timing does not tell the method, so GET is assumed.
    request.method = "GET";
    request.url = std::move(*name);
    request.status = timing_status(element);
    std::optional<double> duration = member_number(&element, "duration");
    // Already in milliseconds, unlike the event timestamps, so it is not scaled.
    if (duration && std::isfinite(*duration) && *duration >= 0) {
      request.duration_ms = round_to_u64(*duration);
    }
    request.bytes = timing_bytes(element);
    request.failed = request.status && *request.status >= 400;
    requests.push_back(std::move(request));
  }
  return requests;
}

// Adds to `map`, overwriting equal names and keeping the rest. Null values, arrays and objects are
// skipped, and a null `headers` changes nothing.
void merge_cdp_headers(const json::Value* headers, model::TextMap& map) {
  const json::Value::Object* members = headers == nullptr ? nullptr : headers->as_object();
  if (members == nullptr) return;
  for (const auto& [name, value] : *members) {
    if (const std::string* text = value.as_string()) {
      map[name] = *text;
    } else if (std::optional<bool> flag = value.as_bool()) {
      map[name] = *flag ? "true" : "false";
    } else if (value.is_number()) {
      map[name] = number_text(value);
    }
  }
}

NetworkCalls send_network_section(CdpClient& client, const std::vector<CdpEvent>& events,
                                  const core::CaptureRequest& request, const CallBudget& budget) {
  NetworkCalls calls{fold_network_events(events), {}, {}, {}, budget, request.redact};
  if (request.bodies) calls.bodies = body_preview_candidates(calls.entries);
  // Fills the window only; the remaining bodies are sent as replies are collected. Without
  // request.bodies the list is empty and the loop ends at once.
  while (calls.body_calls.size() < MAX_BODY_CALLS_IN_FLIGHT && send_next_body(client, calls)) {
  }
  calls.timing = cdp_send_evaluate(client, RESOURCE_TIMING_SCRIPT, false, budget);
  return calls;
}

CdpResult<void> collect_network_section(CdpClient& client, NetworkCalls calls,
                                        model::Snapshot& snapshot) {
  auto fetched = collect_body_previews(client, calls);
  // The snapshot is written only by the last step, so a failure here or in the timing call leaves
  // it unchanged.
  if (!fetched) return fetched;
  std::vector<model::NetRequest> fresh;
  std::set<std::string> known_urls;
  for (NetworkEntry& entry : calls.entries) {
    // The URL must be copied before the next line moves the request away.
    known_urls.insert(entry.request.url);
    fresh.push_back(std::move(entry.request));
  }
  auto timing = cdp_await_evaluate(client, calls.timing);
  if (!timing) return base::fail(std::move(timing).error());
  // A timing script that yields no value is not an error; the requests from the events are then
  // stored alone.
  if (const std::optional<json::Value>& entries = *timing) {
    for (model::NetRequest& extra : resource_timing_requests(*entries, known_urls)) {
      fresh.push_back(std::move(extra));
    }
  }
  model::NetworkSection& network = snapshot.network;
  append_keeping_newest(network.requests, network.total_requests, network.truncated,
                        std::move(fresh), model::MAX_NET_REQUESTS);
  return {};
}

}  // namespace vistrel::cdp
