#include "cdp/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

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

// The event a message carries when it has a "method" string.
std::optional<CdpEvent> event_of(json::Value& message) {
  json::Value::Object* members = message.as_object();
  if (members == nullptr) return std::nullopt;
  auto method = members->find("method");
  if (method == members->end() || !method->second.is_string()) return std::nullopt;
  auto params = members->find("params");
  json::Value event_params =
      params == members->end() ? json::Value(json::Value::Object{}) : std::move(params->second);
  return CdpEvent{*method->second.as_string(), std::move(event_params)};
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

void skip_space(std::string_view& text) {
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
}

void skip_space_back(std::string_view& text) {
  while (!text.empty() && is_json_space(text.back())) text.remove_suffix(1);
}

// Steps over JSON white space and then `expected`; false when something else stands there.
bool skip_to_after(std::string_view& text, std::string_view expected) {
  skip_space(text);
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// Steps back over JSON white space and then `expected`, as skip_to_after from the end.
bool skip_back_over(std::string_view& text, std::string_view expected) {
  skip_space_back(text);
  if (!text.ends_with(expected)) return false;
  text.remove_suffix(expected.size());
  return true;
}

// The id of a reply read from the first bytes of its message, when "id" leads it (as the
// browser writes every reply). Nothing when the bytes do not show the whole id.
std::optional<std::uint64_t> leading_reply_id(std::string_view head) {
  if (!skip_to_after(head, "{") || !skip_to_after(head, "\"id\"") || !skip_to_after(head, ":")) {
    return std::nullopt;
  }
  skip_space(head);
  std::size_t end = head.find_first_not_of("0123456789");
  if (end == std::string_view::npos) return std::nullopt;
  return base::parse_decimal_digits(head.substr(0, end), base::kU64Max);
}

// The id of a reply read from the last bytes of its message, when "id" ends it. Digits right
// before the final "}" belong to the last member of the outermost object.
std::optional<std::uint64_t> trailing_reply_id(std::string_view tail) {
  if (!skip_back_over(tail, "}")) return std::nullopt;
  skip_space_back(tail);
  std::size_t start = tail.find_last_not_of("0123456789");
  if (start == std::string_view::npos || start + 1 == tail.size()) return std::nullopt;
  std::string_view digits = tail.substr(start + 1);
  tail = tail.substr(0, start + 1);
  if (!skip_back_over(tail, ":") || !skip_back_over(tail, "\"id\"")) return std::nullopt;
  skip_space_back(tail);
  if (tail.empty() || (tail.back() != ',' && tail.back() != '{')) return std::nullopt;
  return base::parse_decimal_digits(digits, base::kU64Max);
}

// A reply too big to read: its length.
struct ReadPast {
  std::uint64_t size = 0;
};
// A message as it bears on the calls: the reply to one of them (its result, the browser's
// refusal without the call's method yet, or what was read past), an event, or nothing.
struct FiledReply {
  std::uint64_t id = 0;
  std::variant<CdpResultText, CdpRemoteError, ReadPast> content;
};
struct FiledEvent {
  CdpEvent event;
  bool has_id = false;  // an "id" that is no reply's
};
using Filed = std::variant<std::monostate, FiledReply, FiledEvent>;

// What a message read off the connection is: a text message that is not JSON fails; a message
// with an integer "id" is a reply, whose result is kept as text; one with a "method" string an
// event. A message read past keeps only its length and, when either end shows it, its id.
json::ReadResult<Filed> file_message(WsMessage message) {
  if (message.kind == WsMessage::Kind::Binary) return Filed();
  if (message.kind == WsMessage::Kind::Oversized) {
    auto id = leading_reply_id(message.data);
    if (!id) id = trailing_reply_id(message.tail);
    if (!id) return Filed();
    return Filed(FiledReply{*id, ReadPast{message.size}});
  }
  std::optional<std::string_view> result_text;
  auto value = json::parse_value_keeping(message.data, CDP_JSON_OPTIONS, "result", result_text);
  if (!value) return fail(std::move(value).error());
  const json::Value* id = value->find("id");
  if (id != nullptr && id->as_u64()) {
    if (auto refusal = refusal_of("", *value)) {
      return Filed(FiledReply{*id->as_u64(), std::move(*refusal)});
    }
    if (!result_text) return Filed(FiledReply{*id->as_u64(), CdpResultText("{}", 0, 2)});
    std::size_t offset = result_text->data() - message.data.data();
    return Filed(FiledReply{*id->as_u64(),
                            CdpResultText(std::move(message.data), offset, result_text->size())});
  }
  if (auto event = event_of(*value)) return Filed(FiledEvent{std::move(*event), id != nullptr});
  return Filed();
}

}  // namespace

Deadline CallBudget::step_deadline() const {
  return base::earliest(overall, base::deadline_after(std::max<std::uint64_t>(step_ms, 1)));
}

// The client's bookkeeping of sent calls and their replies.
class CdpMessages {
 public:
  explicit CdpMessages(CdpClient& client) : client_(client) {}

  // The call's number and, when the request did not go out, why.
  std::pair<std::uint64_t, std::optional<CollectError>> send(std::string_view method,
                                                             const json::Value& params,
                                                             const CallBudget& step) {
    std::uint64_t id = client_.next_id_;
    client_.next_id_ = id + 1 == 0 ? 1 : id + 1;
    std::string request = request_text(id, method, params);
    if (request.size() > client_.conn.max_frame()) {
      return {id, CollectError::protocol(fmt::format(
                      "outgoing WebSocket frame ({} bytes) exceeds max frame limit ({} bytes)",
                      request.size(), client_.conn.max_frame()))};
    }
    auto sent = send_ws_frame(client_.conn, WsOpcode::Text, request, step.overall, step.step_ms);
    if (!sent) return {id, std::move(sent).error()};
    client_.awaited_.emplace(id, CdpClient::Awaited{std::string(method), std::nullopt, 0});
    return {id, std::nullopt};
  }

  // The reply of call `id`, kept or read for until the step ends. While it waits, a text
  // message that is not JSON fails it, and an "id" that is not an integer makes an event.
  CdpResult<CdpTextReply> take(std::uint64_t id, std::string_view method, const CallBudget& step) {
    while (true) {
      auto kept = client_.awaited_.find(id);
      if (kept == client_.awaited_.end()) {
        return fail(CollectError::protocol(fmt::format("CDP call `{}` awaited twice", method)));
      }
      if (kept->second.reply) {
        CdpTextReply reply = std::move(*kept->second.reply);
        client_.held_bytes_ -= kept->second.held;
        client_.awaited_.erase(kept);
        return reply;
      }
      auto message = read_ws_message(client_.conn, step.overall, step.step_ms);
      if (!message) return fail(std::move(message).error());
      auto filed = file_message(std::move(*message));
      if (!filed) {
        return fail(CollectError::protocol(
            fmt::format("invalid JSON in CDP message: {}", filed.error().text())));
      }
      if (auto* event = std::get_if<FiledEvent>(&*filed)) {
        queue_cdp_event(client_, std::move(event->event));
      } else if (auto* reply = std::get_if<FiledReply>(&*filed)) {
        keep(std::move(*reply), id);
      }
    }
  }

  // Reads until `until`. A message that is not JSON and an event with an "id" are dropped; a
  // time-out or a closed connection ends the wait quietly.
  CdpResult<void> watch(Deadline until, std::uint64_t step_ms) {
    while (!base::is_expired(until)) {
      auto message = read_ws_message(client_.conn, until, step_ms);
      if (!message) {
        CollectError::Kind kind = message.error().kind;
        if (kind == CollectError::Kind::Timeout || kind == CollectError::Kind::Connection) break;
        return fail(std::move(message).error());
      }
      auto filed = file_message(std::move(*message));
      if (!filed) continue;
      if (auto* event = std::get_if<FiledEvent>(&*filed); event && !event->has_id) {
        queue_cdp_event(client_, std::move(event->event));
      } else if (auto* reply = std::get_if<FiledReply>(&*filed)) {
        keep(std::move(*reply), 0);
      }
    }
    return {};
  }

 private:
  // Keeps the first reply of a call still awaited; a reply to any other id is stale and dropped.
  // A reply that comes ahead of its turn counts against MAX_HELD_REPLY_BYTES; beyond it the call
  // is refused instead.
  void keep(FiledReply filed, std::uint64_t awaiting) {
    std::uint64_t id = filed.id;
    auto call = client_.awaited_.find(id);
    if (call == client_.awaited_.end() || call->second.reply) return;
    CdpClient::Awaited& awaited = call->second;
    CdpTextReply reply = kept_reply(std::move(filed), awaited.method);
    std::size_t size = reply ? reply->held_bytes() : 0;
    if (id != awaiting) {
      if (client_.held_bytes_ + size > MAX_HELD_REPLY_BYTES) {
        reply = fail(CdpRemoteError{
            awaited.method,
            fmt::format("reply of {} bytes came ahead of its turn with {} bytes held for other "
                        "calls (limit {} bytes)",
                        size, client_.held_bytes_, MAX_HELD_REPLY_BYTES),
            0});
        size = 0;
      }
      awaited.held = size;
      client_.held_bytes_ += size;
      client_.peak_held_bytes_ = std::max(client_.peak_held_bytes_, client_.held_bytes_);
    }
    awaited.reply = std::move(reply);
  }

  CdpTextReply kept_reply(FiledReply filed, const std::string& method) {
    if (auto* result = std::get_if<CdpResultText>(&filed.content)) return std::move(*result);
    if (auto* refusal = std::get_if<CdpRemoteError>(&filed.content)) {
      refusal->method = method;
      return fail(std::move(*refusal));
    }
    return fail(CdpRemoteError{
        method,
        fmt::format("message of {} bytes exceeds the limit of {} bytes",
                    std::get<ReadPast>(filed.content).size, client_.conn.max_frame()),
        0});
  }

  CdpClient& client_;
};

namespace {

template <class Reply>
CdpCall<Reply> send_call(CdpClient& client, std::string_view method, const json::Value& params,
                         const CallBudget& budget) {
  CallBudget step = budget.step();
  auto [id, failure] = CdpMessages(client).send(method, params, step);
  return CdpCall<Reply>{id, std::string(method), step, std::move(failure)};
}

template <class Reply>
CdpResult<CdpTextReply> take_reply(CdpClient& client, const CdpCall<Reply>& call) {
  if (call.failure) return fail(*call.failure);
  return CdpMessages(client).take(call.id, call.method, call.budget);
}

}  // namespace

CdpValueCall cdp_send(CdpClient& client, std::string_view method, const json::Value& params,
                      const CallBudget& budget) {
  return send_call<CdpReply>(client, method, params, budget);
}

CdpTextCall cdp_send_text(CdpClient& client, std::string_view method, const json::Value& params,
                          const CallBudget& budget) {
  return send_call<CdpTextReply>(client, method, params, budget);
}

CdpValueCall cdp_send_evaluate(CdpClient& client, std::string_view expression, bool await_promise,
                               const CallBudget& budget) {
  json::Value::Object params{{"awaitPromise", await_promise},
                             {"expression", std::string(expression)},
                             {"returnByValue", true},
                             {"silent", true}};
  return cdp_send(client, "Runtime.evaluate", json::Value(std::move(params)), budget);
}

CdpResult<CdpTextReply> cdp_await(CdpClient& client, const CdpTextCall& call) {
  return take_reply(client, call);
}

CdpResult<CdpReply> cdp_await(CdpClient& client, const CdpValueCall& call) {
  auto reply = take_reply(client, call);
  if (!reply) return fail(std::move(reply).error());
  if (!*reply) return CdpReply(fail(std::move(*reply).error()));
  // Checked as part of the message already.
  return json::parse_value(reply->value().text(), CDP_JSON_OPTIONS).value();
}

CdpResult<CdpReply> cdp_call(CdpClient& client, std::string_view method, const json::Value& params,
                             const CallBudget& budget) {
  return cdp_await(client, cdp_send(client, method, params, budget));
}

std::optional<json::Value> evaluated_value(CdpReply reply) {
  if (!reply) return std::nullopt;
  const json::Value& result = reply.value();
  const json::Value* inner = result.find("result");
  if (result.find("exceptionDetails") != nullptr || inner == nullptr) return std::nullopt;
  const json::Value* value = inner->find("value");
  if (value == nullptr) return std::nullopt;
  if (const std::string* text = value->as_string()) {
    auto decoded = json::parse_value(*text, CDP_JSON_OPTIONS);
    if (decoded) return std::move(decoded).value();
  }
  return *value;
}

CdpResult<std::optional<json::Value>> cdp_await_evaluate(CdpClient& client,
                                                         const CdpValueCall& call) {
  auto reply = cdp_await(client, call);
  if (!reply) return fail(std::move(reply).error());
  return evaluated_value(std::move(*reply));
}

CdpResult<std::optional<json::Value>> cdp_evaluate(CdpClient& client, std::string_view expression,
                                                   bool await_promise, const CallBudget& budget) {
  return cdp_await_evaluate(client, cdp_send_evaluate(client, expression, await_promise, budget));
}

void queue_cdp_event(CdpClient& client, CdpEvent event) {
  if (client.events.size() >= MAX_QUEUED_CDP_EVENTS) client.events.pop_front();
  client.events.push_back(std::move(event));
}

CdpResult<std::vector<CdpEvent>> drain_cdp_events(CdpClient& client, std::uint64_t watch_ms,
                                                  const CallBudget& budget) {
  if (watch_ms > 0) {
    Deadline until = base::earliest(base::deadline_after(watch_ms), budget.overall);
    auto watched = CdpMessages(client).watch(until, budget.step_ms);
    if (!watched) return fail(std::move(watched).error());
  }
  std::vector<CdpEvent> events(std::make_move_iterator(client.events.begin()),
                               std::make_move_iterator(client.events.end()));
  client.events.clear();
  return events;
}

}  // namespace vistrel::cdp
