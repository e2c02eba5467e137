#pragma once

// The blocking CDP client over one WebSocket: numbered calls, replies matched by id, events that
// arrive meanwhile kept in a bounded queue, and a watch window that collects events. Calls can
// be sent ahead and their replies awaited later in any order, each under its own deadline. Used
// by the collector's thread only. A `CollectError` always means the transport failed; a
// `CdpRemoteError` means the browser refused one call.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cdp/ws.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t MAX_QUEUED_CDP_EVENTS = 4096;
// Deep enough for the DOM trees the UI section walks.
inline constexpr std::uint32_t CDP_JSON_DEPTH_LIMIT = 512;
inline constexpr json::ReaderOptions CDP_JSON_OPTIONS{CDP_JSON_DEPTH_LIMIT, true};

struct CdpEvent {
  std::string method;
  json::Value params;  // an empty object when the message had none

  friend bool operator==(const CdpEvent&, const CdpEvent&) = default;
};

struct CdpRemoteError {
  std::string method;  // of the call, not of the reply
  std::string message;
  std::int64_t code = 0;

  friend bool operator==(const CdpRemoteError&, const CdpRemoteError&) = default;
};

// The browser's answer to one call: its result, or its refusal.
using CdpReply = base::Result<json::Value, CdpRemoteError>;

// A reply's result kept as its JSON text inside the whole reply message, for readers that
// stream it straight into their own records.
class CdpResultText {
 public:
  CdpResultText(std::string message, std::size_t offset, std::size_t size)
      : message_(std::move(message)), offset_(offset), size_(size) {}

  std::string_view text() const { return std::string_view(message_).substr(offset_, size_); }
  // The result's text alone, cut out of the message in place.
  std::string take_text() && {
    message_.erase(offset_ + size_);
    message_.erase(0, offset_);
    return std::move(message_);
  }

 private:
  std::string message_;
  std::size_t offset_;
  std::size_t size_;
};
using CdpTextReply = base::Result<CdpResultText, CdpRemoteError>;

// A reply as read off the connection: the whole message (for a call sent with cdp_send_text,
// with its "result" kept as checked text and null in its place), or the length of a reply too
// big to keep.
struct CdpReplyMessage {
  json::Value message;
  std::optional<CdpResultText> result_text;
  std::optional<std::uint64_t> oversized;
};

// A call sent ahead of its reply. A failure to send it is kept and returned when the reply is
// awaited, so that calls sent together fail where their replies are used, in that order.
struct CdpPendingCall {
  std::uint64_t id = 0;
  std::string method;
  Deadline deadline;
  std::uint64_t timeout_ms = 0;  // named by a time-out while its reply is awaited
  std::optional<core::CollectError> failure;
};

// A sent call awaiting its reply, and the reply once it came while another call was awaited.
// A call whose result is wanted as text has its reply checked without building the result.
struct CdpAwaitedCall {
  bool result_as_text = false;
  std::optional<CdpReplyMessage> reply;
};

class CdpClient {
 public:
  explicit CdpClient(WsConnection connection) : conn(std::move(connection)) {}

  WsConnection conn;
  std::deque<CdpEvent> events;  // oldest first, at most MAX_QUEUED_CDP_EVENTS
  std::uint64_t next_id = 1;    // never 0
  // The calls sent and not yet awaited, with the replies that came while another was awaited.
  std::map<std::uint64_t, CdpAwaitedCall> awaited;
};

// Sends {"id", "method", "params"} (no "params" when params is null) without waiting.
CdpPendingCall cdp_send(CdpClient& client, std::string_view method, const json::Value& params,
                        Deadline deadline, std::uint64_t timeout_ms);
// cdp_send for a call whose reply is awaited with cdp_await_text: its result is checked and kept
// as text rather than built into a value.
CdpPendingCall cdp_send_text(CdpClient& client, std::string_view method, const json::Value& params,
                             Deadline deadline, std::uint64_t timeout_ms);
// The reply of a sent call: kept if it came already, else read for under the call's deadline,
// keeping the replies of other sent calls by id, queueing events and dropping stale replies.
CdpResult<CdpReply> cdp_await(CdpClient& client, const CdpPendingCall& call);
// cdp_await with the result handed back as its text ("{}" when the reply has none), never
// built into a value.
CdpResult<CdpTextReply> cdp_await_text(CdpClient& client, const CdpPendingCall& call);

// cdp_send, then cdp_await.
CdpResult<CdpReply> cdp_call(CdpClient& client, std::string_view method, const json::Value& params,
                             Deadline deadline, std::uint64_t timeout_ms);
// cdp_send_text, then cdp_await_text.
CdpResult<CdpTextReply> cdp_call_text(CdpClient& client, std::string_view method,
                                      const json::Value& params, Deadline deadline,
                                      std::uint64_t timeout_ms);
// Appends the event, dropping the oldest when the queue is full.
void queue_cdp_event(CdpClient& client, CdpEvent event);
// Reads events for the watch duration (bounded by the overall deadline; a time-out or a closed
// connection ends the wait quietly), then hands out and clears the whole queue.
CdpResult<std::vector<CdpEvent>> drain_cdp_events(CdpClient& client, std::uint64_t watch_ms,
                                                  Deadline overall, std::uint64_t timeout_ms);
// The earlier of the overall deadline and now + max(timeout_ms, 1).
Deadline step_deadline(Deadline overall, std::uint64_t timeout_ms);
// Runtime.evaluate by value, sent ahead.
CdpPendingCall cdp_send_evaluate(CdpClient& client, std::string_view expression, bool await_promise,
                                 Deadline deadline, std::uint64_t timeout_ms);
// The value of an evaluation (a string holding JSON is decoded), or nothing when the browser
// refused, the script threw or no value came back.
CdpResult<std::optional<json::Value>> cdp_await_evaluate(CdpClient& client,
                                                         const CdpPendingCall& call);
// cdp_send_evaluate, then cdp_await_evaluate.
CdpResult<std::optional<json::Value>> cdp_evaluate(CdpClient& client, std::string_view expression,
                                                   bool await_promise, Deadline deadline,
                                                   std::uint64_t timeout_ms);
// A call with params {} under step_deadline; the reply of either kind is dropped.
CdpResult<void> cdp_call_with_timeout(CdpClient& client, std::string_view method, Deadline overall,
                                      std::uint64_t timeout_ms);

}  // namespace vistrel::cdp
