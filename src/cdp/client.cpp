#include "cdp/client.hpp"

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "json/writer.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;
using core::CollectError;

std::string request_text(std::uint64_t id, std::string_view method, const json::Value& params) {
  std::string text;
  json::Writer writer(text, json::Writer::Layout::compact);
  writer.begin_object();
  writer.key("id");
  writer.unsigned_integer(id);
  writer.key("method");
  writer.string(method);
  if (!params.is_null()) {
    writer.key("params");
    writer.value(params);
  }
  writer.end_object();
  return text;
}

// Queues the message as an event when it carries a "method" string.
void queue_if_event(CdpClient& client, json::Value& message) {
  json::Value::Object* members = message.as_object();
  if (members == nullptr) return;
  auto method = members->find("method");
  if (method == members->end() || !method->second.is_string()) return;
  auto params = members->find("params");
  json::Value event_params =
      params == members->end() ? json::Value(json::Value::Object{}) : std::move(params->second);
  queue_cdp_event(client, CdpEvent{*method->second.as_string(), std::move(event_params)});
}

// The browser's refusal, when the reply has an "error" member.
std::optional<CdpRemoteError> refusal_of(std::string_view method, const json::Value& message) {
  const json::Value* error = message.find("error");
  if (error == nullptr) return std::nullopt;
  CdpRemoteError refusal{std::string(method), "unknown CDP error", 0};
  if (const json::Value* text = error->find("message"); text && text->is_string()) {
    refusal.message = *text->as_string();
  }
  if (const json::Value* code = error->find("code"); code && code->as_i64()) {
    refusal.code = *code->as_i64();
  }
  return refusal;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Steps over JSON white space and then `expected`; false when something else stands there.
bool skip_to_after(std::string_view& text, std::string_view expected) {
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// The id of a reply read from the first bytes of its message, when "id" leads it (as the
// browser writes every reply). Nothing when the bytes do not show the whole id.
std::optional<std::uint64_t> leading_reply_id(std::string_view head) {
  if (!skip_to_after(head, "{") || !skip_to_after(head, "\"id\"") || !skip_to_after(head, ":")) {
    return std::nullopt;
  }
  while (!head.empty() && is_json_space(head.front())) head.remove_prefix(1);
  std::size_t end = head.find_first_not_of("0123456789");
  if (end == std::string_view::npos) return std::nullopt;
  return base::parse_decimal_digits(head.substr(0, end), base::kU64Max);
}

// The reply to one call as read: the message, with its result left as text when asked.
struct ReplyMessage {
  json::Value message;
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> result_span;  // offset and size in `text`
  std::optional<std::uint64_t> oversized;  // the length of a reply too big to keep
};

// The browser's refusal, or the refusal of a reply that was too big to keep.
std::optional<CdpRemoteError> refusal_of(std::string_view method, const ReplyMessage& reply,
                                         std::uint64_t limit) {
  if (reply.oversized) {
    return CdpRemoteError{
        std::string(method),
        fmt::format("message of {} bytes exceeds the limit of {} bytes", *reply.oversized, limit),
        0};
  }
  return refusal_of(method, reply.message);
}

CdpResult<ReplyMessage> send_and_await(CdpClient& client, std::string_view method,
                                       const json::Value& params, Deadline deadline,
                                       std::uint64_t timeout_ms, bool result_as_text) {
  std::uint64_t id = client.next_id;
  client.next_id = id + 1 == 0 ? 1 : id + 1;
  std::string request = request_text(id, method, params);
  if (request.size() > client.conn.max_frame()) {
    return fail(CollectError::protocol(
        fmt::format("outgoing WebSocket frame ({} bytes) exceeds max frame limit ({} bytes)",
                    request.size(), client.conn.max_frame())));
  }
  auto sent = send_ws_frame(client.conn, WsOpcode::Text, request, deadline, timeout_ms);
  if (!sent) return fail(std::move(sent).error());
  while (true) {
    auto message = read_ws_message(client.conn, deadline, timeout_ms);
    if (!message) return fail(std::move(message).error());
    if (message->kind == WsMessage::Kind::Oversized) {
      if (leading_reply_id(message->data) == id) {
        return ReplyMessage{json::Value(), {}, std::nullopt, message->size};
      }
      continue;
    }
    if (message->kind == WsMessage::Kind::Binary) continue;
    std::optional<std::string_view> result_text;
    auto value = result_as_text ? json::parse_value_keeping(message->data, CDP_JSON_OPTIONS,
                                                            "result", result_text)
                                : json::parse_value(message->data, CDP_JSON_OPTIONS);
    if (!value) {
      return fail(CollectError::protocol(
          fmt::format("invalid JSON in CDP message: {}", value.error().text())));
    }
    const json::Value* reply_id = value->find("id");
    if (reply_id != nullptr && reply_id->as_u64()) {
      if (*reply_id->as_u64() != id) continue;
      ReplyMessage reply{std::move(*value), {}, std::nullopt, std::nullopt};
      if (result_text) {
        reply.result_span.emplace(result_text->data() - message->data.data(), result_text->size());
      }
      reply.text = std::move(message->data);
      return reply;
    }
    queue_if_event(client, *value);
  }
}

}  // namespace

CdpResult<CdpReply> cdp_call(CdpClient& client, std::string_view method, const json::Value& params,
                             Deadline deadline, std::uint64_t timeout_ms) {
  auto reply = send_and_await(client, method, params, deadline, timeout_ms, false);
  if (!reply) return fail(std::move(reply).error());
  if (auto refusal = refusal_of(method, *reply, client.conn.max_frame())) {
    return CdpReply(fail(std::move(*refusal)));
  }
  json::Value::Object& members = *reply->message.as_object();
  auto result = members.find("result");
  if (result == members.end()) return json::Value(json::Value::Object{});
  return std::move(result->second);
}

CdpResult<CdpTextReply> cdp_call_text(CdpClient& client, std::string_view method,
                                      const json::Value& params, Deadline deadline,
                                      std::uint64_t timeout_ms) {
  auto reply = send_and_await(client, method, params, deadline, timeout_ms, true);
  if (!reply) return fail(std::move(reply).error());
  if (auto refusal = refusal_of(method, *reply, client.conn.max_frame())) {
    return CdpTextReply(fail(std::move(*refusal)));
  }
  if (!reply->result_span) return CdpResultText("{}", 0, 2);
  auto [offset, size] = *reply->result_span;
  return CdpResultText(std::move(reply->text), offset, size);
}

void queue_cdp_event(CdpClient& client, CdpEvent event) {
  if (client.events.size() >= MAX_QUEUED_CDP_EVENTS) client.events.pop_front();
  client.events.push_back(std::move(event));
}

CdpResult<std::vector<CdpEvent>> drain_cdp_events(CdpClient& client, std::uint64_t watch_ms,
                                                  Deadline overall, std::uint64_t timeout_ms) {
  if (watch_ms > 0) {
    Deadline wait = base::earliest(base::deadline_after(watch_ms), overall);
    while (!base::is_expired(wait)) {
      auto message = read_ws_message(client.conn, wait, timeout_ms);
      if (!message) {
        CollectError::Kind kind = message.error().kind;
        if (kind == CollectError::Kind::Timeout || kind == CollectError::Kind::Connection) break;
        return fail(std::move(message).error());
      }
      if (message->kind != WsMessage::Kind::Text) continue;
      auto value = json::parse_value(message->data, CDP_JSON_OPTIONS);
      if (!value || value->find("id") != nullptr) continue;
      queue_if_event(client, *value);
    }
  }
  std::vector<CdpEvent> events(std::make_move_iterator(client.events.begin()),
                               std::make_move_iterator(client.events.end()));
  client.events.clear();
  return events;
}

Deadline step_deadline(Deadline overall, std::uint64_t timeout_ms) {
  return base::earliest(overall, base::deadline_after(std::max<std::uint64_t>(timeout_ms, 1)));
}

CdpResult<std::optional<json::Value>> cdp_evaluate(CdpClient& client, std::string_view expression,
                                                   bool await_promise, Deadline deadline,
                                                   std::uint64_t timeout_ms) {
  json::Value::Object params{{"awaitPromise", await_promise},
                             {"expression", std::string(expression)},
                             {"returnByValue", true},
                             {"silent", true}};
  auto reply =
      cdp_call(client, "Runtime.evaluate", json::Value(std::move(params)), deadline, timeout_ms);
  if (!reply) return fail(std::move(reply).error());
  if (!*reply) return std::optional<json::Value>{};
  json::Value& result = reply->value();
  const json::Value* inner = result.find("result");
  if (result.find("exceptionDetails") != nullptr || inner == nullptr) {
    return std::optional<json::Value>{};
  }
  const json::Value* value = inner->find("value");
  if (value == nullptr) return std::optional<json::Value>{};
  if (const std::string* text = value->as_string()) {
    auto decoded = json::parse_value(*text, CDP_JSON_OPTIONS);
    if (decoded) return std::optional<json::Value>(std::move(decoded).value());
  }
  return std::optional<json::Value>(*value);
}

CdpResult<void> cdp_call_with_timeout(CdpClient& client, std::string_view method, Deadline overall,
                                      std::uint64_t timeout_ms) {
  auto reply = cdp_call(client, method, json::Value(json::Value::Object{}),
                        step_deadline(overall, timeout_ms), timeout_ms);
  if (!reply) return fail(std::move(reply).error());
  return {};
}

}  // namespace vistrel::cdp
