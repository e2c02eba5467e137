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

// The browser's refusal, or the refusal of a reply that was too big to keep.
std::optional<CdpRemoteError> refusal_of(std::string_view method, const CdpReplyMessage& reply,
                                         std::uint64_t limit) {
  if (reply.oversized) {
    return CdpRemoteError{
        std::string(method),
        fmt::format("message of {} bytes exceeds the limit of {} bytes", *reply.oversized, limit),
        0};
  }
  return refusal_of(method, reply.message);
}

// Keeps the first reply of an awaited call; a reply to any other id is stale and dropped.
void keep_reply(CdpClient& client, std::uint64_t id, CdpReplyMessage reply) {
  auto call = client.awaited.find(id);
  if (call != client.awaited.end() && !call->second.reply) call->second.reply = std::move(reply);
}

// Whether the message, by the id that leads it, answers a call that wants its result as text.
bool answers_a_text_call(const CdpClient& client, std::string_view message) {
  auto id = leading_reply_id(message);
  if (!id) return false;
  auto call = client.awaited.find(*id);
  return call != client.awaited.end() && call->second.result_as_text;
}

// Where a message read off the connection goes: a reply to an awaited call is kept by id, an
// event queued, anything else dropped. While a call waits, a text message that is not JSON
// fails it and only an integer id makes a reply; during the watch window such a message is
// dropped, and so is any message with an "id" that is not the reply of an awaited call.
CdpResult<void> file_message(CdpClient& client, WsMessage message, bool watching) {
  if (message.kind == WsMessage::Kind::Oversized) {
    if (auto id = leading_reply_id(message.data)) {
      keep_reply(client, *id, CdpReplyMessage{json::Value(), std::nullopt, message.size});
    }
    return {};
  }
  if (message.kind == WsMessage::Kind::Binary) return {};
  std::optional<std::string_view> result_text;
  auto value =
      answers_a_text_call(client, message.data)
          ? json::parse_value_keeping(message.data, CDP_JSON_OPTIONS, "result", result_text)
          : json::parse_value(message.data, CDP_JSON_OPTIONS);
  if (!value) {
    if (watching) return {};
    return fail(CollectError::protocol(
        fmt::format("invalid JSON in CDP message: {}", value.error().text())));
  }
  const json::Value* reply_id = value->find("id");
  if (reply_id != nullptr && reply_id->as_u64()) {
    CdpReplyMessage reply{std::move(*value), std::nullopt, std::nullopt};
    if (result_text) {
      std::size_t offset = result_text->data() - message.data.data();
      reply.result_text.emplace(std::move(message.data), offset, result_text->size());
    }
    keep_reply(client, *reply_id->as_u64(), std::move(reply));
    return {};
  }
  if (watching && reply_id != nullptr) return {};
  queue_if_event(client, *value);
  return {};
}

CdpResult<CdpReplyMessage> await_reply(CdpClient& client, const CdpPendingCall& call) {
  if (call.failure) return fail(*call.failure);
  while (true) {
    auto kept = client.awaited.find(call.id);
    if (kept == client.awaited.end()) {
      return fail(CollectError::protocol(fmt::format("CDP call `{}` awaited twice", call.method)));
    }
    if (kept->second.reply) {
      CdpReplyMessage reply = std::move(*kept->second.reply);
      client.awaited.erase(kept);
      return reply;
    }
    auto message = read_ws_message(client.conn, call.deadline, call.timeout_ms);
    if (!message) return fail(std::move(message).error());
    if (auto filed = file_message(client, std::move(*message), false); !filed) {
      return fail(std::move(filed).error());
    }
  }
}

CdpPendingCall send_call(CdpClient& client, std::string_view method, const json::Value& params,
                         Deadline deadline, std::uint64_t timeout_ms, bool result_as_text) {
  CdpPendingCall call{client.next_id, std::string(method), deadline, timeout_ms, std::nullopt};
  client.next_id = call.id + 1 == 0 ? 1 : call.id + 1;
  std::string request = request_text(call.id, method, params);
  if (request.size() > client.conn.max_frame()) {
    call.failure = CollectError::protocol(
        fmt::format("outgoing WebSocket frame ({} bytes) exceeds max frame limit ({} bytes)",
                    request.size(), client.conn.max_frame()));
    return call;
  }
  auto sent = send_ws_frame(client.conn, WsOpcode::Text, request, deadline, timeout_ms);
  if (!sent) {
    call.failure = std::move(sent).error();
    return call;
  }
  client.awaited.emplace(call.id, CdpAwaitedCall{result_as_text, std::nullopt});
  return call;
}

// The "result" member of a whole reply message, an empty object when there is none.
json::Value take_result(json::Value& message) {
  json::Value::Object* members = message.as_object();
  if (members == nullptr) return json::Value(json::Value::Object{});
  auto result = members->find("result");
  if (result == members->end()) return json::Value(json::Value::Object{});
  return std::move(result->second);
}

}  // namespace

CdpPendingCall cdp_send(CdpClient& client, std::string_view method, const json::Value& params,
                        Deadline deadline, std::uint64_t timeout_ms) {
  return send_call(client, method, params, deadline, timeout_ms, false);
}

CdpPendingCall cdp_send_text(CdpClient& client, std::string_view method, const json::Value& params,
                             Deadline deadline, std::uint64_t timeout_ms) {
  return send_call(client, method, params, deadline, timeout_ms, true);
}

CdpResult<CdpTextReply> cdp_await_text(CdpClient& client, const CdpPendingCall& call) {
  auto reply = await_reply(client, call);
  if (!reply) return fail(std::move(reply).error());
  if (auto refusal = refusal_of(call.method, *reply, client.conn.max_frame())) {
    return CdpTextReply(fail(std::move(*refusal)));
  }
  if (reply->result_text) return std::move(*reply->result_text);
  // Read whole: sent for a value, or its id did not lead the message.
  std::string text = json::to_json_text(take_result(reply->message));
  std::size_t size = text.size();
  return CdpResultText(std::move(text), 0, size);
}

CdpResult<CdpReply> cdp_await(CdpClient& client, const CdpPendingCall& call) {
  auto reply = await_reply(client, call);
  if (!reply) return fail(std::move(reply).error());
  if (auto refusal = refusal_of(call.method, *reply, client.conn.max_frame())) {
    return CdpReply(fail(std::move(*refusal)));
  }
  if (!reply->result_text) return take_result(reply->message);
  // Checked as part of the message already.
  return json::parse_value(reply->result_text->text(), CDP_JSON_OPTIONS).value();
}

CdpResult<CdpReply> cdp_call(CdpClient& client, std::string_view method, const json::Value& params,
                             Deadline deadline, std::uint64_t timeout_ms) {
  return cdp_await(client, cdp_send(client, method, params, deadline, timeout_ms));
}

CdpResult<CdpTextReply> cdp_call_text(CdpClient& client, std::string_view method,
                                      const json::Value& params, Deadline deadline,
                                      std::uint64_t timeout_ms) {
  return cdp_await_text(client, cdp_send_text(client, method, params, deadline, timeout_ms));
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
      if (auto filed = file_message(client, std::move(*message), true); !filed) {
        return fail(std::move(filed).error());
      }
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

CdpPendingCall cdp_send_evaluate(CdpClient& client, std::string_view expression, bool await_promise,
                                 Deadline deadline, std::uint64_t timeout_ms) {
  json::Value::Object params{{"awaitPromise", await_promise},
                             {"expression", std::string(expression)},
                             {"returnByValue", true},
                             {"silent", true}};
  return cdp_send(client, "Runtime.evaluate", json::Value(std::move(params)), deadline, timeout_ms);
}

CdpResult<std::optional<json::Value>> cdp_await_evaluate(CdpClient& client,
                                                         const CdpPendingCall& call) {
  auto reply = cdp_await(client, call);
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

CdpResult<std::optional<json::Value>> cdp_evaluate(CdpClient& client, std::string_view expression,
                                                   bool await_promise, Deadline deadline,
                                                   std::uint64_t timeout_ms) {
  return cdp_await_evaluate(
      client, cdp_send_evaluate(client, expression, await_promise, deadline, timeout_ms));
}

CdpResult<void> cdp_call_with_timeout(CdpClient& client, std::string_view method, Deadline overall,
                                      std::uint64_t timeout_ms) {
  auto reply = cdp_call(client, method, json::Value(json::Value::Object{}),
                        step_deadline(overall, timeout_ms), timeout_ms);
  if (!reply) return fail(std::move(reply).error());
  return {};
}

}  // namespace vistrel::cdp
