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
// What the replies that came ahead of their turn may hold at once: a peer answering many calls
// out of order gets the replies beyond it refused, never the capture's memory.
inline constexpr std::size_t MAX_HELD_REPLY_BYTES = std::size_t{16} << 20;
// Deep enough for the DOM trees the UI section walks.
inline constexpr std::uint32_t CDP_JSON_DEPTH_LIMIT = 512;
inline constexpr json::ReaderOptions CDP_JSON_OPTIONS{CDP_JSON_DEPTH_LIMIT, true};

// The time a piece of work over the connection may take: it ends at `overall`, and each
// exchange within it ends `step_ms` (at least 1) after it starts, never later. A time-out
// names `step_ms`.
struct CallBudget {
  Deadline overall;
  std::uint64_t step_ms = 1;

  // The deadline of an exchange that starts now.
  Deadline step_deadline() const;
  // The budget of an exchange that starts now: it ends at step_deadline().
  CallBudget step() const { return {step_deadline(), step_ms}; }
};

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
  // The bytes kept for it: the whole message.
  std::size_t held_bytes() const { return message_.size(); }

 private:
  std::string message_;
  std::size_t offset_;
  std::size_t size_;
};

// The browser's answer to one call: its result, or its refusal (also that of a reply too big to
// read or to hold).
using CdpReply = base::Result<json::Value, CdpRemoteError>;
using CdpTextReply = base::Result<CdpResultText, CdpRemoteError>;

// A call sent ahead of its reply, awaited once with cdp_await. Its reply form is fixed by its
// type: `CdpValueCall` builds the result into a value, `CdpTextCall` hands it back as checked
// text. A failure to send it is kept and returned when the reply is awaited, so that calls sent
// together fail where their replies are used, in that order.
template <class Reply>
struct CdpCall {
  std::uint64_t id = 0;
  std::string method;
  CallBudget budget;  // of this one exchange
  std::optional<core::CollectError> failure;
};
using CdpValueCall = CdpCall<CdpReply>;
using CdpTextCall = CdpCall<CdpTextReply>;

class CdpClient {
 public:
  explicit CdpClient(WsConnection connection) : conn(std::move(connection)) {}

  std::uint64_t next_id() const { return next_id_; }
  // The bytes of the replies kept for calls not yet awaited, now and at most so far.
  std::size_t held_bytes() const { return held_bytes_; }
  std::size_t peak_held_bytes() const { return peak_held_bytes_; }

  WsConnection conn;
  std::deque<CdpEvent> events;  // oldest first, at most MAX_QUEUED_CDP_EVENTS

 private:
  struct Awaited {
    std::string method;
    std::optional<CdpTextReply> reply;  // kept once it came; value calls parse it when awaited
    std::size_t held = 0;               // bytes of it counted in held_bytes_
  };

  friend class CdpMessages;

  std::uint64_t next_id_ = 1;  // never 0
  // The calls sent and not yet awaited, with the replies that came ahead of their turn.
  std::map<std::uint64_t, Awaited> awaited_;
  std::size_t held_bytes_ = 0;
  std::size_t peak_held_bytes_ = 0;
};

// Sends {"id", "method", "params"} (no "params" when params is null) without waiting, under
// one step of the budget.
CdpValueCall cdp_send(CdpClient& client, std::string_view method, const json::Value& params,
                      const CallBudget& budget);
CdpTextCall cdp_send_text(CdpClient& client, std::string_view method, const json::Value& params,
                          const CallBudget& budget);
// Runtime.evaluate of the expression by value.
CdpValueCall cdp_send_evaluate(CdpClient& client, std::string_view expression, bool await_promise,
                               const CallBudget& budget);
// The reply of a sent call: kept if it came already, else read for under the call's deadline,
// keeping the replies of other sent calls by id, queueing events and dropping stale replies.
// The text of a text call is "{}" when the reply has no result.
CdpResult<CdpReply> cdp_await(CdpClient& client, const CdpValueCall& call);
CdpResult<CdpTextReply> cdp_await(CdpClient& client, const CdpTextCall& call);
// cdp_send, then cdp_await: for a call that waits on another's answer.
CdpResult<CdpReply> cdp_call(CdpClient& client, std::string_view method, const json::Value& params,
                             const CallBudget& budget);
// The value of an evaluation's reply (a string holding JSON is decoded), or nothing when the
// browser refused, the script threw or no value came back.
std::optional<json::Value> evaluated_value(CdpReply reply);
// cdp_await, then evaluated_value.
CdpResult<std::optional<json::Value>> cdp_await_evaluate(CdpClient& client,
                                                         const CdpValueCall& call);
// cdp_send_evaluate, then cdp_await_evaluate.
CdpResult<std::optional<json::Value>> cdp_evaluate(CdpClient& client, std::string_view expression,
                                                   bool await_promise, const CallBudget& budget);

// Appends the event, dropping the oldest when the queue is full.
void queue_cdp_event(CdpClient& client, CdpEvent event);
// Reads events for the watch duration (bounded by the overall deadline; a time-out or a closed
// connection ends the wait quietly), then hands out and clears the whole queue.
CdpResult<std::vector<CdpEvent>> drain_cdp_events(CdpClient& client, std::uint64_t watch_ms,
                                                  const CallBudget& budget);

}  // namespace vistrel::cdp
