/*
 * Runs the client against server frames scripted in memory, then checks what it hands back and, in
 * some tests, the exact payloads it wrote. The frames are loaded before any call is sent, so the
 * ids inside them must match the client's own numbering, which starts at 1 in a new harness.
 * Results have two layers: the outer one fails when the transport did, the inner one when the
 * browser refused, which is why tests check `reply` before `*reply`. The client reads no further
 * than the reply it awaits, and several tests rely on that when they count the events queued at a
 * given moment.
 */
#include "cdp/client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cdp/memory_stream.hpp"
#include "json/writer.hpp"
#include "tests/support/ws_frames.hpp"

namespace vistrel::cdp {
namespace {

using core::CollectError;
using json::Value;

// The default 0x81 is the FIN bit plus the text opcode; tests pass 0x82 for a binary frame and
// 0x83 for an opcode the client must reject.
std::string text_frame(std::string_view payload, unsigned first_byte = 0x81) {
  return test::server_frame(first_byte, payload);
}

// `stream` points into the connection that `client` owns, so it may be used only while that client
// still holds its connection.
struct Harness {
  MemoryStream* stream;
  CdpClient client;
};

// The raw pointer is taken before the stream is moved into the connection; the stream itself stays
// where it is on the heap, so the pointer remains valid. `max_frame` limits both directions: a
// limit of 30 refuses a longer request, and a limit of 200 makes longer replies oversized.
Harness client_over(std::vector<std::string> frames, std::uint64_t max_frame = 8388608) {
  auto stream = std::make_unique<MemoryStream>(std::move(frames));
  MemoryStream* raw = stream.get();
  return Harness{raw, CdpClient(WsConnection(std::move(stream), "", max_frame, 5))};
}

Value parse(std::string_view text) { return json::parse_value(text).value(); }

// Overall time and step are equal, so one exchange may use the whole second. The clock starts when
// this is called, hence a new budget for each call.
CallBudget soon() { return {base::deadline_after(1000), 1000}; }

Value empty() { return Value(Value::Object{}); }

// The second reply has no result and must still succeed, with an empty object in its place. The
// written payloads show the difference between empty params, which are sent as {}, and null
// params, which are left out.
TEST(CdpCall, NumbersCallsAndLeavesOutNullParams) {
  Harness h = client_over({text_frame(R"({"id":1,"result":{}})"), text_frame(R"({"id":2})")});
  ASSERT_TRUE(cdp_call(h.client, "Runtime.enable", empty(), soon()));
  auto second = cdp_call(h.client, "Page.x", Value(), soon());
  ASSERT_TRUE(second);
  ASSERT_TRUE(*second);
  EXPECT_EQ(second->value(), parse("{}"));
  EXPECT_EQ(test::client_payloads(h.stream->written()),
            (std::vector<std::string>{R"({"id":1,"method":"Runtime.enable","params":{}})",
                                      R"({"id":2,"method":"Page.x"})"}));
  EXPECT_EQ(h.client.next_id(), 3u);
}

TEST(CdpCall, QueuesEventsAndSkipsStaleRepliesWhileWaiting) {
  // Four messages stand before the real reply: a reply to id 4, which was never sent, an event, a
  // binary frame, and a message whose id is the string "1". That last one must not be taken for
  // the reply to call 1; having a method, it is queued as an event with empty params.
  Harness h = client_over({text_frame(R"({"id":4,"result":{}})") +
                           text_frame(R"({"method":"Log.entryAdded","params":{"entry":1}})") +
                           text_frame("\x01\x02", 0x82) + text_frame(R"({"id":"1","method":"X"})") +
                           text_frame(R"({"id":1,"result":{"x":1}})")});
  auto reply = cdp_call(h.client, "M", Value(Value::Object{}), soon());
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->value(), parse(R"({"x":1})"));
  // A watch of 0 ms reads nothing new and only hands out what the call queued while it waited.
  auto events = drain_cdp_events(h.client, 0, soon());
  ASSERT_TRUE(events);
  EXPECT_EQ(*events, (std::vector<CdpEvent>{{"Log.entryAdded", parse(R"({"entry":1})")},
                                            {"X", parse("{}")}}));
  EXPECT_TRUE(h.client.events.empty());
}

TEST(CdpCall, TurnsErrorRepliesIntoRemoteErrors) {
  // Any `error` member makes the reply a refusal, even null beside a result. Parts that can't be
  // used fall back one by one: a message that is not a string becomes "unknown CDP error", and a
  // code that is no 64-bit integer becomes 0, as with 1.5 or with 9223372036854775808, one above
  // the largest value.
  const std::pair<const char*, CdpRemoteError> cases[] = {
      {R"({"id":1,"error":{"code":-32601,"message":"no such method"}})",
       {"Foo.bar", "no such method", -32601}},
      {R"({"id":1,"error":"bad"})", {"Foo.bar", "unknown CDP error", 0}},
      {R"({"id":1,"error":{"code":1.5,"message":7}})", {"Foo.bar", "unknown CDP error", 0}},
      {R"({"id":1,"error":{"code":9223372036854775808}})", {"Foo.bar", "unknown CDP error", 0}},
      {R"({"id":1,"error":null,"result":{}})", {"Foo.bar", "unknown CDP error", 0}},
  };
  for (const auto& [reply_text, expected] : cases) {
    Harness h = client_over({text_frame(reply_text)});
    auto reply = cdp_call(h.client, "Foo.bar", Value(), soon());
    ASSERT_TRUE(reply) << reply_text;
    ASSERT_FALSE(*reply) << reply_text;
    EXPECT_EQ(reply->error(), expected) << reply_text;
  }
}

TEST(CdpCall, FailsOnInvalidJsonAndOversizedRequest) {
  // Broken JSON while a reply is awaited fails the outer result, as a transport failure does,
  // since nothing tells which call it belonged to. Only the start of the message is compared
  // because the reader's own detail follows it.
  Harness bad = client_over({text_frame("{nope")});
  auto reply = cdp_call(bad.client, "M", Value(), soon());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message.rfind("invalid JSON in CDP message: ", 0), 0u);

  // The request {"id":1,"method":"Runtime.evaluate"} is 36 bytes against a limit of 30. Nothing
  // reaches the stream, yet id 1 is used up, so the next call would be number 2.
  Harness small = client_over({}, 30);
  auto refused = cdp_call(small.client, "Runtime.evaluate", Value(), soon());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "outgoing WebSocket frame (36 bytes) exceeds max frame limit (30 bytes)");
  EXPECT_TRUE(small.stream->written().empty());
  EXPECT_EQ(small.client.next_id(), 2u);
}

// Gives exactly `size` bytes: the start, spaces up to size - 2, then {}. The start must fit in
// size - 2 bytes or it is cut. The outer object is left unclosed, which does no harm as long as
// the message is above the frame limit and so is never parsed whole.
std::string padded(std::string_view start, std::size_t size) {
  std::string text(start);
  text.resize(size - 2, ' ');
  return text + "{}";
}

// A message above the limit is read past: as the awaited reply it answers the call with an
// error, as anything else it is dropped, and the connection stays usable.
TEST(CdpCall, AnswersAnOversizedReplyWithAnErrorAndReadsOn) {
  // None of these may be mistaken for the reply to call 1. The last three do contain a 1 that
  // looks like its id: one at offset 78, too far in to be found, one in a nested object, and one
  // under the key "xid", whose ending matches "id" only if the opening quote is ignored.
  const std::pair<const char*, std::string> dropped[] = {
      {"oversized event", padded(R"({"method":"Network.dataReceived","params":)", 500)},
      {"oversized stale reply", padded(R"({"id":9,"result":)", 500)},
      {"id beyond the kept head", padded(R"({ "id" :)" + std::string(70, ' ') + "1,\"r\":", 500)},
      {"id inside the last member", R"({"result":)" + std::string(500, ' ') + R"({"id":1}})"},
      {"id as the end of a longer key", R"({"result":)" + std::string(500, ' ') + R"(1,"xid":1})"},
  };
  for (const auto& [name, noise] : dropped) {
    Harness h = client_over({text_frame(noise) + text_frame(R"({"id":1,"result":{"ok":1}})")}, 200);
    auto reply = cdp_call(h.client, "M", Value(), soon());
    ASSERT_TRUE(reply) << name << ": " << reply.error().text();
    ASSERT_TRUE(*reply) << name;
    EXPECT_EQ(reply->value(), parse(R"({"ok":1})")) << name;
  }
  // The id the browser writes first, and the one a peer writes last, past its 9 KB result.
  const std::string answers[] = {
      padded(R"( { "id" : 1 , "result" :)", 9000),
      R"({"result":)" + std::string(8976, ' ') + "{},\"id\" :\t1 }\n",
  };
  for (const std::string& oversized : answers) {
    Harness h =
        client_over({text_frame(oversized) + text_frame(R"({"method":"Later"})") +
                     text_frame(padded("[", 300)) + text_frame(R"({"id":2,"result":{"ok":1}})")},
                    200);
    auto refused = cdp_call(h.client, "Accessibility.getFullAXTree", Value(), soon());
    ASSERT_TRUE(refused) << refused.error().text();
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error(),
              (CdpRemoteError{"Accessibility.getFullAXTree",
                              "message of 9000 bytes exceeds the limit of 200 bytes", 0}));
    // The "Later" event is still unread here, because the refused call stopped at its own reply.
    // It is queued only when the next call reads past it, along with the oversized 300-byte
    // message, which is dropped; hence one event at the end.
    auto events = drain_cdp_events(h.client, 0, soon());
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->empty());
    auto next = cdp_call(h.client, "M", Value(), soon());
    ASSERT_TRUE(next) << next.error().text();
    ASSERT_TRUE(*next);
    EXPECT_EQ(next->value(), parse(R"({"ok":1})"));
    EXPECT_EQ(h.client.events.size(), 1u);
  }
}

// Calls sent together: replies come in any order, events and replies to nobody between them,
// and each call gets its own reply, refusal or failure.
TEST(CdpPipelined, HandsEachCallItsOwnReplyWhateverTheOrder) {
  Harness h = client_over(
      {text_frame(R"({"id":3,"result":{"c":3}})") +
       text_frame(R"({"method":"E1","params":{"n":1}})") +
       text_frame(R"({"id":1,"error":{"code":-1,"message":"no"}})") +
       text_frame(R"({"id":9,"result":{}})") + text_frame(padded(R"({"id":2,"result":)", 500)) +
       text_frame(R"({"method":"E2"})")},
      200);
  CdpValueCall first = cdp_send(h.client, "A", Value(), soon());
  CdpValueCall second = cdp_send(h.client, "B", Value(), soon());
  CdpTextCall third = cdp_send_text(h.client, "C", Value(Value::Object{}), soon());
  EXPECT_EQ(test::client_payloads(h.stream->written()),
            (std::vector<std::string>{R"({"id":1,"method":"A"})", R"({"id":2,"method":"B"})",
                                      R"({"id":3,"method":"C","params":{}})"}));
  // Awaiting call 2 first forces the client to read past the others: reply 3 and the refusal of
  // call 1 are held, E1 is queued, the reply to id 9 is dropped, and the 500-byte message answers
  // call 2. The next two awaits are then served from what is held, without reading.
  auto oversized = cdp_await(h.client, second);
  ASSERT_TRUE(oversized && !*oversized);
  EXPECT_EQ(oversized->error().message, "message of 500 bytes exceeds the limit of 200 bytes");
  auto refused = cdp_await(h.client, first);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error(), (CdpRemoteError{"A", "no", -1}));
  auto answered = cdp_await(h.client, third);
  ASSERT_TRUE(answered && *answered);
  EXPECT_EQ(answered->value().text(), R"({"c":3})");
  auto events = drain_cdp_events(h.client, 0, soon());
  ASSERT_TRUE(events);
  // E2 comes after the last reply needed, so it is never read. Zero held bytes afterwards show
  // that awaiting a call gives back what its reply was counted for.
  EXPECT_EQ(*events, (std::vector<CdpEvent>{{"E1", parse(R"({"n":1})")}}));
  EXPECT_EQ(h.client.held_bytes(), 0u);
}

// Replies that come ahead of their turn are held up to a bound; beyond it their calls are
// refused, while the reply awaited is always taken.
TEST(CdpPipelined, RefusesRepliesBeyondTheBoundOfWhatIsHeld) {
  // Each message is 7,000,020 bytes: 7,000,000 letters and 20 bytes of JSON around them. That
  // stays below the default frame limit of 8,388,608, so only the bound on held replies can refuse
  // one.
  auto big = [](int id) {
    return text_frame(fmt::format(R"({{"id":{},"result":"{}"}})", id, std::string(7'000'000, 'r')));
  };
  Harness h = client_over({big(4) + big(3) + big(2) + big(1)});
  std::vector<CdpValueCall> calls;
  for (const char* method : {"A", "B", "C", "D"}) {
    calls.push_back(cdp_send(h.client, method, Value(), soon()));
  }
  std::vector<bool> answered;
  for (const CdpValueCall& call : calls) {
    auto reply = cdp_await(h.client, call);
    ASSERT_TRUE(reply) << reply.error().text();
    answered.push_back(static_cast<bool>(*reply));
    if (!*reply) {
      EXPECT_EQ(reply->error().message,
                "reply of 7000020 bytes came ahead of its turn with 14000040 bytes held for other "
                "calls (limit 16777216 bytes)");
    }
  }
  // Awaiting A reads replies 4 and 3, which are held at 14,000,040 bytes together. Reply 2 would
  // raise that to 21,000,060, above 16,777,216, so B is refused; reply 1 is the awaited one and is
  // taken without counting against the bound. The peak therefore stays at two replies.
  EXPECT_EQ(answered, (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(h.client.peak_held_bytes(), 14000040u);
  EXPECT_EQ(h.client.held_bytes(), 0u);
}

TEST(CdpPipelined, AFailureOfOneCallLeavesTheOthersTheirReplies) {
  Harness h = client_over({text_frame(R"({"method":"E","params":{}})") +
                           text_frame(R"({"id":3,"result":{"late":true}})")},
                          60);
  // The overall deadline ends after 20 ms, before the step of 42 ms, and the sleep below outlasts
  // it. The error still names 42, since a time-out reports the step and not the time that really
  // passed.
  CdpValueCall expiring = cdp_send(h.client, "Soon.over", Value(), {base::deadline_after(20), 42});
  // The 60 letters make a 93-byte request against the limit of 60. Sending doesn't report this;
  // the failure is stored in the call and comes out when it is awaited. The call still takes id 2,
  // which is why the scripted reply for the next one carries id 3.
  CdpValueCall too_long = cdp_send(h.client, "M", Value(std::string(60, 'x')), soon());
  CdpValueCall answered = cdp_send(h.client, "M", Value(), soon());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto timed_out = cdp_await(h.client, expiring);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().text(), "collector `cdp` timed out after 42ms");
  auto refused = cdp_await(h.client, too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "outgoing WebSocket frame (93 bytes) exceeds max frame limit (60 bytes)");
  // The watch window keeps the reply of a call still awaited.
  auto events = drain_cdp_events(h.client, 50, soon());
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 1u);
  auto reply = cdp_await(h.client, answered);
  ASSERT_TRUE(reply && *reply) << (reply ? "" : reply.error().text());
  EXPECT_EQ(reply->value(), parse(R"({"late":true})"));
}

TEST(CdpCall, ReadsDeepMessagesAndReplacesLoneSurrogates) {
  // The arrays nest 300 deep inside two objects, well within the limit of 512. The lone surrogate
  // in the reply is a JSON escape, and it must come out as the replacement character U+FFFD
  // instead of failing the message.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  Harness h = client_over({text_frame(R"({"method":"Deep","params":{"a":)" + deep + "}}"),
                           text_frame(R"({"id":1,"result":{"s":"a\ud800b"}})")});
  auto reply = cdp_call(h.client, "M", Value(), soon());
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->value(), parse(R"({"s":"a\ufffdb"})"));
  EXPECT_EQ(h.client.events.size(), 1u);
}

TEST(CdpCallText, HandsBackTheResultAsTextAndRefusesWhatAWholeReadRefuses) {
  // The text is the result exactly as it was sent, with inner spaces and escapes kept and the
  // white space around it left off. When a reply repeats `result`, the last one counts, so [1]
  // followed by 7 gives 7. The event sent ahead also has a `result`, which must not be picked up.
  const std::pair<const char*, const char*> texts[] = {
      {R"({"id":1,"result": {"nodes":[1, "\u00e9"]} })", R"({"nodes":[1, "\u00e9"]})"},
      {R"({"result":[1],"id":1,"result":7})", "7"},
      {R"({"id":1})", "{}"},
  };
  for (const auto& [reply_text, expected] : texts) {
    Harness h = client_over(
        {text_frame(R"({"method":"E","result":{"no":"reply"}})"), text_frame(reply_text)});
    auto reply = cdp_await(h.client, cdp_send_text(h.client, "M", Value(), soon()));
    ASSERT_TRUE(reply && *reply) << reply_text;
    EXPECT_EQ(reply->value().text(), expected) << reply_text;
    EXPECT_EQ(h.client.events.size(), 1u);
  }
  // An error wins over a result in the same reply for text calls too.
  Harness refused = client_over({text_frame(R"({"id":1,"result":{},"error":{"message":"no"}})")});
  auto refusal = cdp_await(refused.client, cdp_send_text(refused.client, "M", Value(), soon()));
  ASSERT_TRUE(refusal);
  ASSERT_FALSE(*refusal);
  EXPECT_EQ(refusal->error(), (CdpRemoteError{"M", "no", 0}));

  // Text calls must reject what value calls reject, with the same error text: 1e400 is beyond the
  // range of a double, and 600 open brackets exceed the depth limit of 512. Two clients read the
  // same bytes so that the messages can be compared.
  for (std::string broken : {std::string(R"({"id":1,"result":{"a":1e400}})"),
                             R"({"id":1,"result":)" + std::string(600, '[')}) {
    Harness whole = client_over({text_frame(broken)});
    Harness as_text = client_over({text_frame(broken)});
    auto expected = cdp_call(whole.client, "M", Value(), soon());
    auto read = cdp_await(as_text.client, cdp_send_text(as_text.client, "M", Value(), soon()));
    ASSERT_FALSE(expected);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), expected.error().text());
  }
}

TEST(CdpCall, ExpiredDeadlineIsTimeout) {
  Harness h = client_over({});
  // A default deadline is the clock's epoch and so already past; the 42 ms step can't extend it.
  auto reply = cdp_call(h.client, "M", Value(), {base::Deadline{}, 42});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "collector `cdp` timed out after 42ms");
}

TEST(QueueCdpEvent, DropsOldestBeyondLimit) {
  Harness h = client_over({});
  // The loop includes the limit, so 4097 events named 0 to 4096 are queued and exactly one, the
  // oldest, has to go. That leaves 1 at the front and 4096 at the back.
  for (std::size_t i = 0; i <= MAX_QUEUED_CDP_EVENTS; ++i) {
    queue_cdp_event(h.client, {std::to_string(i), Value(Value::Object{})});
  }
  auto events = drain_cdp_events(h.client, 0, soon());
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), MAX_QUEUED_CDP_EVENTS);
  EXPECT_EQ(events->front().method, "1");
  EXPECT_EQ(events->back().method, std::to_string(MAX_QUEUED_CDP_EVENTS));
}

TEST(DrainCdpEvents, IgnoresNoiseAndEndsQuietlyWhenPeerCloses) {
  // A watch is more lenient than a call: text that is not JSON is skipped here, while it would
  // fail an awaited reply. It also skips a message with both an id and a method, which a waiting
  // call queues when the id is a string. Params without a method make no event, and params may be
  // an array.
  Harness h = client_over({text_frame("not json") + text_frame(R"({"id":"x","method":"Y"})") +
                           text_frame(R"({"method":"A"})") + text_frame(R"({"params":{}})") +
                           text_frame(R"({"method":"B","params":[1]})")});
  // The largest possible watch must neither wrap round nor outlast the overall deadline of one
  // second.
  auto events = drain_cdp_events(h.client, base::kU64Max, soon());
  ASSERT_TRUE(events) << events.error().text();
  EXPECT_EQ(*events, (std::vector<CdpEvent>{{"A", parse("{}")}, {"B", parse("[1]")}}));
}

TEST(DrainCdpEvents, PassesOnProtocolFailures) {
  // 0x83 is a final frame with the reserved opcode 3. Only time-outs and a closed connection end a
  // watch quietly; a breach of the protocol must reach the caller.
  Harness h = client_over({text_frame("x", 0x83)});
  auto events = drain_cdp_events(h.client, 500, soon());
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error().message, "unsupported WebSocket opcode 0x3");
}

TEST(CallBudget, StepEndsAtTheEarlierOfOverallAndOneStep) {
  base::Deadline far = base::deadline_after(base::kU64Max);
  base::Deadline before = base::SteadyClock::now();
  // A step of 0 counts as 1 ms. The result is checked between clock readings taken before and
  // after, as the exact start of the step can't be known.
  base::Deadline step = CallBudget{far, 0}.step_deadline();
  EXPECT_GE(step, before + std::chrono::milliseconds(1));
  EXPECT_LE(step, base::SteadyClock::now() + std::chrono::milliseconds(1));
  base::Deadline near = before + std::chrono::microseconds(10);
  // The overall end is only 10 microseconds away, so it wins over the 5000 ms step, while step_ms
  // is passed on unchanged for the error text. The last check makes sure that the largest step
  // doesn't overflow into the past.
  EXPECT_EQ((CallBudget{near, 5000}.step().overall), near);
  EXPECT_EQ((CallBudget{near, 5000}.step().step_ms), 5000u);
  EXPECT_GT((CallBudget{far, base::kU64Max}.step_deadline()), base::SteadyClock::now());
}

Value evaluate_reply(std::string_view result) {
  return parse(std::string(R"({"id":1,"result":)") + std::string(result) + "}");
}

TEST(CdpEvaluate, DecodesValuesAndDropsFailures) {
  // A string value is decoded if it holds JSON and kept as a plain string if not. The mere
  // presence of `exceptionDetails`, even empty, means no value, and so does a result without a
  // `value` member.
  const std::pair<std::string, std::optional<Value>> cases[] = {
      {R"({"result":{"type":"string","value":"[1,2]"}})", parse("[1,2]")},
      {R"({"result":{"type":"string","value":"not json"}})", Value("not json")},
      {R"({"result":{"type":"number","value":7}})", Value(7)},
      {R"({"result":{"type":"object"},"exceptionDetails":{}})", std::nullopt},
      {R"({"result":{"type":"undefined"}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [result, expected] : cases) {
    Harness h = client_over({text_frame(json::to_json_text(evaluate_reply(result)))});
    auto reply = cdp_await(h.client, cdp_send_evaluate(h.client, "1+1", true, soon()));
    ASSERT_TRUE(reply) << result;
    EXPECT_EQ(evaluated_value(std::move(*reply)), expected) << result;
    EXPECT_EQ(test::client_payloads(h.stream->written()),
              (std::vector<std::string>{R"({"id":1,"method":"Runtime.evaluate","params":)"
                                        R"({"awaitPromise":true,"expression":"1+1",)"
                                        R"("returnByValue":true,"silent":true}})"}));
  }
  // A refusal by the browser gives no value either, though the outer result succeeds because the
  // transport worked.
  Harness refused = client_over({text_frame(R"({"id":1,"error":{"code":1,"message":"m"}})")});
  auto reply = cdp_await(refused.client, cdp_send_evaluate(refused.client, "x", false, soon()));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(evaluated_value(std::move(*reply)));
}

}  // namespace
}  // namespace vistrel::cdp
