/*
 * Tests the WebSocket client at three levels: handshake helpers and key generation as plain
 * functions, framing over an in-memory stream, and connecting, time-outs and early closes against
 * a scripted peer on a loopback socket. Frame tests build the server's bytes with `server_frame`,
 * read them through the connection, then parse what the client wrote back with
 * `take_client_frame`. That call removes the frame from the string it is given, so an empty string
 * afterwards shows that nothing else was sent. Failure tests compare exact message texts, so
 * rewording an error means changing the tables here too.
 */
#include "cdp/ws.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "cdp/base64.hpp"
#include "cdp/memory_stream.hpp"
#include "cdp/sha1.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/ws_frames.hpp"

namespace vistrel::cdp {
namespace {

using core::CollectError;
using test::ClientFrame;
using test::FakePeer;
using test::PeerIo;
using test::server_frame;
using test::take_client_frame;

// `stream` points at the object that `connection` owns, so it may be used only while the
// connection lives. Tests need it to see the bytes the client wrote.
struct MemoryConnection {
  MemoryStream* stream;
  WsConnection connection;
};

// The raw pointer is taken before the `unique_ptr` is moved; the move hands over ownership but
// leaves the stream at the same address. The fixed seed 42 gives the same masks on every run, and
// the default limit is 8 MiB.
MemoryConnection over_memory(std::vector<std::string> pieces, std::uint64_t max_frame = 8388608) {
  auto stream = std::make_unique<MemoryStream>(std::move(pieces));
  MemoryStream* raw = stream.get();
  return MemoryConnection{raw, WsConnection(std::move(stream), "", max_frame, 42)};
}

CdpResult<WsMessage> read_one(WsConnection& connection) {
  return read_ws_message(connection, base::deadline_after(1000), 1000);
}

TEST(WebSocketAcceptKey, MatchesRfcSample) {
  EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Base64AndSha1, MatchPublishedVectors) {
  // The inputs cover each padding form: one byte ends in two `=`, two bytes in one, three bytes in
  // none, and six bytes make two whole groups.
  const std::pair<const char*, const char*> base64_cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (auto [input, output] : base64_cases) EXPECT_EQ(base64_encode(input), output);
  auto digest = sha1("abc");
  std::string digest_text(reinterpret_cast<const char*>(digest.data()), digest.size());
  EXPECT_EQ(base64_encode(digest_text), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  // A million bytes is exactly 15625 blocks of 64, so the hash runs over many blocks and its
  // padding needs a block of its own. Only the first and last digest bytes are compared.
  auto long_digest = sha1(std::string(1000000, 'a'));
  EXPECT_EQ(long_digest[0], 0x34);
  EXPECT_EQ(long_digest[19], 0x6f);
}

TEST(ConnectionHeaderHasUpgrade, FindsTokenInList) {
  EXPECT_TRUE(connection_header_has_upgrade("keep-alive, UPGRADE"));
  EXPECT_TRUE(connection_header_has_upgrade(" upgrade "));
  // The header is a list of tokens, each compared whole: a plain substring search would wrongly
  // accept `upgraded`.
  EXPECT_FALSE(connection_header_has_upgrade("upgraded, keep-alive"));
  EXPECT_FALSE(connection_header_has_upgrade(""));
}

TEST(WsKeyGenerator, FollowsSplitMixStepsAndDiffersPerConnection) {
  EXPECT_EQ(ws_rng_step(0), 0xE220A8397B1DCDAFull);
  // Time and process id are equal and only the counter differs, so the counter alone has to make
  // the keys differ.
  WsKeyMaterial a = ws_key_from_seed(1000, 77, 1);
  WsKeyMaterial b = ws_key_from_seed(1000, 77, 2);
  EXPECT_EQ(a.key_bytes.size(), 16u);
  EXPECT_NE(a.key_bytes, b.key_bytes);
  // Rebuilds the seed by hand for counter 1: the time, the process id shifted left by 17 bits and
  // the golden-ratio constant, joined by xor. A change to how the seed is mixed breaks the checks
  // below.
  std::uint64_t x1 = ws_rng_step(1000 ^ (std::uint64_t{77} << 17) ^ 0x9E3779B97F4A7C15ull);
  std::uint64_t x2 = ws_rng_step(x1);
  // The first key byte is the low byte of the second step's output, which pins both the number of
  // steps before the key and the byte order.
  EXPECT_EQ(static_cast<unsigned char>(a.key_bytes[0]), x2 & 0xff);
  // The mask generator starts two steps after `x2`, not from the state whose low byte opens the
  // key.
  EXPECT_EQ(a.rng, ws_rng_step(ws_rng_step(x2)));
  EXPECT_NE(generate_ws_key().key_bytes, generate_ws_key().key_bytes);
}

// `error` may hold `{port}`, which the test fills in once the peer has its port.
struct HandshakeCase {
  std::string response_head;  // the accept line is added where "{accept}" stands
  std::string error;          // empty: success
};

// The 8 is the length of `{accept}`. A head without the placeholder comes back unchanged, which
// the cases with a missing or fixed accept header rely on.
std::string replace_accept(std::string head, const std::string& accept) {
  std::size_t at = head.find("{accept}");
  if (at != std::string::npos) head.replace(at, 8, accept);
  return head;
}

// The 19 is the length of the header name with its colon and space. The request must contain that
// header; the value runs up to the next CRLF.
std::string key_of(const std::string& request) {
  std::size_t at = request.find("Sec-WebSocket-Key: ") + 19;
  return request.substr(at, request.find("\r\n", at) - at);
}

TEST(WsConnect, ChecksUpgradeResponse) {
  // Sent as it stands, without the placeholder, so it has no tie to the key of the request and
  // must be refused as a mismatch.
  std::string case_flipped = "S3PPLMBITXAQ9KYGZZHZRBK+XOO=";
  const HandshakeCase cases[] = {
      {"HTTP/1.1 101 Switching\r\nconnection: keep-alive, UPGRADE\r\nupgrade: WebSocket\r\n"
       "Sec-WebSocket-Accept: {accept}\r\n\r\n",
       ""},
      {"HTTP/1.1 101 Switching\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n",
       "WebSocket handshake missing Upgrade/Connection headers"},
      {"HTTP/1.1 101 Switching\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
       "WebSocket handshake Sec-WebSocket-Accept mismatch"},
      {"HTTP/1.1 101 Switching\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Accept: " +
           case_flipped + "\r\n\r\n",
       "WebSocket handshake Sec-WebSocket-Accept mismatch"},
      {"HTTP/1.1 200 OK\r\n\r\n",
       "WebSocket upgrade rejected with HTTP 200 (`ws://127.0.0.1:{port}/x`)"},
      {"HTTP/1.1 101 \xff\r\n\r\n", "WebSocket handshake headers are not valid UTF-8"},
  };
  for (const HandshakeCase& c : cases) {
    FakePeer peer([&](PeerIo& io, int) {
      // The request has to be read first: the right accept value depends on the key the client has
      // just generated.
      std::string request = io.read_request();
      io.send(replace_accept(c.response_head, websocket_accept_key(key_of(request))));
    });
    CdpEndpoint endpoint{"127.0.0.1", "/x", peer.port(), EndpointScheme::Ws};
    auto connection = ws_connect(endpoint, base::deadline_after(5000), 5000, 1 << 20, false);
    if (c.error.empty()) {
      // Googletest evaluates what follows `<<` only when the check fails, so `error()` is not
      // called on a successful connection.
      EXPECT_TRUE(connection) << connection.error().text();
      continue;
    }
    ASSERT_FALSE(connection) << c.error;
    std::string expected = c.error;
    // The URL in the rejection text names the peer's port, which is known only at run time; 6 is
    // the length of `{port}`.
    std::size_t at = expected.find("{port}");
    if (at != std::string::npos) expected.replace(at, 6, std::to_string(peer.port()));
    EXPECT_EQ(connection.error().message, expected);
  }
}

TEST(WsConnect, SendsUpgradeRequestAndKeepsFramesSentWithResponse) {
  std::string request;
  FakePeer peer(
      [&](PeerIo& io, int) {
        request = io.read_request();
        // Response and first frame go out in one send, so the client may receive frame bytes
        // together with the headers. It must keep them for the first read instead of dropping them
        // with the header block.
        io.send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            websocket_accept_key(key_of(request)) + "\r\n\r\n" + server_frame(0x81, "early"));
        io.read_to_end();
      },
      1, IpAddress::Family::V6);
  CdpEndpoint endpoint{"::1", "/devtools/page/X", peer.port(), EndpointScheme::Ws};
  auto connection = ws_connect(endpoint, base::deadline_after(5000), 5000, 1 << 20, false);
  // A machine without an IPv6 loopback fails to connect, which says nothing about the client, so
  // the test is skipped. Errors of another kind still fail at the assertion below.
  if (!connection && connection.error().kind == CollectError::Kind::Connection) {
    GTEST_SKIP() << "no IPv6 loopback here: " << connection.error().text();
  }
  ASSERT_TRUE(connection) << connection.error().text();
  std::string key = key_of(request);
  // Sixteen key bytes are five groups of three and one byte over: 5 * 4 + 4 = 24 characters, the
  // last two being padding.
  EXPECT_EQ(key.size(), 24u);
  EXPECT_EQ(key.substr(22), "==");
  // The whole request is compared, so header order, spelling and the brackets around the IPv6
  // address in `Host` are all fixed here.
  EXPECT_EQ(request, "GET /devtools/page/X HTTP/1.1\r\nHost: [::1]:" + std::to_string(peer.port()) +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                         key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
  auto message = read_one(*connection);
  ASSERT_TRUE(message) << message.error().text();
  EXPECT_EQ(message->data, "early");
}

// The test starts no peer; the expected error is about the scheme, not about a failed connection,
// so the endpoint has to be refused before connecting.
TEST(WsConnect, RefusesHttpEndpoint) {
  CdpEndpoint endpoint{"127.0.0.1", "/json", 9222, EndpointScheme::Http};
  auto connection = ws_connect(endpoint, base::deadline_after(100), 100, 1 << 20, false);
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().message,
            "expected ws:// endpoint for WebSocket connect, got `http://127.0.0.1:9222/json`");
}

TEST(SendWsFrame, UsesShortestLengthFormAndMasks) {
  // Each size sits on an edge: 125 is the last to fit the length byte itself, 126 the first to
  // need 16 bits, 65536 the first to need 64. The client sets the mask bit 0x80 in the first
  // length byte, so 125, 126 and 127 appear as 0xfd, 0xfe and 0xff. The longer literals are given
  // their sizes because they contain zero bytes.
  const std::pair<std::size_t, std::string> cases[] = {
      {125, "\xfd"},
      {126, std::string("\xfe\x00\x7e", 3)},
      {65536, std::string("\xff\x00\x00\x00\x00\x00\x01\x00\x00", 9)},
  };
  for (const auto& [length, length_bytes] : cases) {
    MemoryConnection memory = over_memory({});
    std::string payload(length, 'p');
    ASSERT_TRUE(send_ws_frame(memory.connection, WsOpcode::Text, payload,
                              base::deadline_after(1000), 1000));
    std::string written = memory.stream->written();
    // The payload starts after the opcode byte, the length bytes and the 4-byte mask. For 126
    // bytes that is 2 + 3 - 1 + 4 = 8. Finding sixteen plain `p` there would mean the payload went
    // out unmasked.
    EXPECT_NE(written.substr(2 + length_bytes.size() - 1 + 4, 16), std::string(16, 'p'));
    ClientFrame frame = take_client_frame(written);
    EXPECT_EQ(frame.first_byte, 0x81u);
    EXPECT_EQ(frame.length_bytes, length_bytes);
    EXPECT_EQ(frame.payload, payload);
  }
  MemoryConnection memory = over_memory({});
  // An empty payload must work too; 0x88 is the FIN bit 0x80 with opcode 8.
  ASSERT_TRUE(send_ws_frame(memory.connection, WsOpcode::Close, "", base::deadline_after(1000), 1));
  EXPECT_EQ(static_cast<unsigned char>(memory.stream->written()[0]), 0x88u);
}

TEST(ReadWsMessage, ReassemblesAroundPingAndAnswersIt) {
  // 0x01 opens a text message without FIN and 0x80 is the continuation that ends it. The ping and
  // pong between them must neither end the message nor add to its data.
  MemoryConnection memory =
      over_memory({server_frame(0x01, "hel") + server_frame(0x89, "pp") +
                   server_frame(0x8a, "ignored pong") + server_frame(0x80, "lo")});
  auto message = read_one(memory.connection);
  ASSERT_TRUE(message) << message.error().text();
  EXPECT_EQ(message->kind, WsMessage::Kind::Text);
  EXPECT_EQ(message->data, "hello");
  std::string written = memory.stream->written();
  ClientFrame pong = take_client_frame(written);
  EXPECT_EQ(pong.first_byte, 0x8au);
  EXPECT_EQ(pong.payload, "pp");
  // Just one reply was written: the ping got its pong, and the incoming pong got no answer.
  EXPECT_TRUE(written.empty());
}

TEST(ReadWsMessage, AcceptsMaskedAndBinaryFramesAndSplitReads) {
  // Servers normally send unmasked frames, but the client has to unmask those that come masked. At
  // 70000 bytes the first frame is too long for the 16-bit length form, so the 64-bit form is read
  // as well.
  std::string frames = server_frame(0x82, std::string(70000, '\x01'), {{1, 2, 3, 4}}) +
                       server_frame(0x81, "masked", {{9, 8, 7, 6}});
  MemoryStream* stream;
  auto owned = std::make_unique<MemoryStream>(frames, 7);
  stream = owned.get();
  WsConnection connection(std::move(owned), "", 1 << 20, 1);
  auto binary = read_one(connection);
  ASSERT_TRUE(binary) << binary.error().text();
  EXPECT_EQ(binary->kind, WsMessage::Kind::Binary);
  EXPECT_EQ(binary->data, std::string(70000, '\x01'));
  auto text = read_one(connection);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->data, "masked");
  // Reading data messages sends nothing back.
  EXPECT_TRUE(stream->written().empty());
}

// `bytes` is all the server sends before the stream ends, so a frame that is not refused early
// runs into the EOF error instead.
struct FrameFailure {
  const char* name;
  std::string bytes;
  CollectError::Kind kind;
  std::string message;
};

TEST(ReadWsMessage, RefusesBadFramesWithExactMessages) {
  using Kind = CollectError::Kind;
  // The limit is 200, and 0x00c9 declares 201. The first three cases end right after that header,
  // so the refusal must come from the header alone, before waiting for a payload. Reserved bits
  // are reported as a three-bit number: 0xc1 gives 0x4, 0xf1 gives 0x7. They are refused even on a
  // frame that would otherwise be read past. The 126-byte ping is within the limit but over the
  // 125 bytes a control frame may carry.
  const FrameFailure cases[] = {
      {"control frame over max frame", std::string("\x89\x7e\x00\xc9", 4), Kind::Protocol,
       "WebSocket frame (201 bytes) exceeds max frame limit (200 bytes)"},
      {"stray continuation over max frame", std::string("\x80\x7e\x00\xc9", 4), Kind::Protocol,
       "WebSocket frame (201 bytes) exceeds max frame limit (200 bytes)"},
      {"data inside fragments over max frame",
       server_frame(0x01, "a") + std::string("\x81\x7e\x00\xc9", 4), Kind::Protocol,
       "WebSocket frame (201 bytes) exceeds max frame limit (200 bytes)"},
      {"msb length", std::string("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), Kind::Protocol,
       "invalid WebSocket 64-bit frame length with MSB set"},
      {"eof while reading past", std::string("\x82\x7f\x00\x00\x01\x00\x00\x00\x00\x00tiny", 14),
       Kind::Connection, "unexpected EOF on CDP WebSocket stream"},
      {"rsv1 on an oversized frame", server_frame(0xc1, std::string(201, 'a')), Kind::Protocol,
       "unexpected WebSocket RSV bits: 0x4"},
      {"rsv1", server_frame(0xc1, "x"), Kind::Protocol, "unexpected WebSocket RSV bits: 0x4"},
      {"rsv all", server_frame(0xf1, "x"), Kind::Protocol, "unexpected WebSocket RSV bits: 0x7"},
      {"opcode 3", server_frame(0x83, ""), Kind::Protocol, "unsupported WebSocket opcode 0x3"},
      {"opcode 11", server_frame(0x8b, ""), Kind::Protocol, "unsupported WebSocket opcode 0xb"},
      {"bad utf-8", server_frame(0x81, "\xc3\x28"), Kind::Protocol,
       "WebSocket text frame is not valid UTF-8"},
      {"stray continuation", server_frame(0x80, "x"), Kind::Protocol,
       "received unexpected WebSocket continuation frame"},
      {"data inside fragments", server_frame(0x01, "a") + server_frame(0x81, "b"), Kind::Protocol,
       "received new data frame while fragmented WebSocket message was in progress"},
      {"oversized ping", server_frame(0x89, std::string(126, 'p')), Kind::Protocol,
       "invalid fragmented or oversized WebSocket Ping frame"},
      {"fragmented close", server_frame(0x08, ""), Kind::Protocol,
       "invalid fragmented or oversized WebSocket Close frame"},
      {"fragmented pong", server_frame(0x0a, ""), Kind::Protocol,
       "invalid fragmented or oversized WebSocket Pong frame"},
      {"eof inside frame", server_frame(0x81, "hello").substr(0, 4), Kind::Connection,
       "unexpected EOF on CDP WebSocket stream"},
      {"eof at start", "", Kind::Connection, "unexpected EOF on CDP WebSocket stream"},
  };
  for (const FrameFailure& c : cases) {
    // Each case gets a new connection, so nothing left over from one refused frame can affect the
    // next.
    MemoryConnection memory = over_memory({c.bytes}, 200);
    auto message = read_one(memory.connection);
    ASSERT_FALSE(message) << c.name;
    EXPECT_EQ(message.error().kind, c.kind) << c.name;
    EXPECT_EQ(message.error().message, c.message) << c.name;
  }
}

// `message` is the data payloads joined, without the control frames between them; the expected
// length and both ends are derived from it.
struct OversizedCase {
  const char* name;
  std::string bytes;
  std::string message;  // what the frames carry
};

// Data messages above the limit are read past: only their length and the bytes at both ends
// come back, the pong of a ping between fragments still goes out, and the next message reads
// normally.
TEST(ReadWsMessage, ReadsPastOversizedMessagesAndStaysInStep) {
  // The text gets an `id` at each end, the two places where a reply's `id` must survive when the
  // middle is dropped.
  std::string big(300, 'x');
  big.replace(0, 11, "{\"id\":7,\"r\"");
  // Ten bytes give way to eight, so `big` ends up 298 bytes long, still well over the limit of 200
  // used below.
  big.replace(290, 10, ",\"id\":8}");
  // The fragment cases differ in where the limit is crossed. In one, 150 + 30 = 180 bytes are
  // already stored when the last 118 go over it, so the kept start must come from the stored part.
  // In the short last fragment case only 8 bytes arrive at the end, so the 64-byte tail needs 56
  // bytes from the fragment before.
  const OversizedCase cases[] = {
      {"one frame", server_frame(0x81, big), big},
      {"one masked binary frame", server_frame(0x82, big, {{1, 2, 3, 4}}), big},
      {"masked, its length no multiple of four", server_frame(0x81, big + "z", {{9, 8, 7, 6}}),
       big + "z"},
      {"first fragment too big",
       server_frame(0x01, big) + server_frame(0x89, "pp") + server_frame(0x80, "tail"),
       big + "tail"},
      {"fragments crossing the limit",
       server_frame(0x01, big.substr(0, 150)) + server_frame(0x00, big.substr(150, 30)) +
           server_frame(0x89, "pp") + server_frame(0x80, big.substr(180)),
       big},
      {"short first fragment",
       server_frame(0x01, big.substr(0, 5)) + server_frame(0x80, big.substr(5)), big},
      {"short last fragment",
       server_frame(0x01, big.substr(0, 290)) + server_frame(0x80, big.substr(290)), big},
      {"declared far beyond the limit", server_frame(0x81, std::string(70000, 'y')),
       std::string(70000, 'y')},
  };
  for (const OversizedCase& c : cases) {
    // The `next` frame follows every case: a single byte read too many or too few would garble its
    // header.
    auto stream = std::make_unique<MemoryStream>(c.bytes + server_frame(0x81, "next"), 7);
    MemoryStream* raw = stream.get();
    WsConnection connection(std::move(stream), "", 200, 1);
    auto skipped = read_one(connection);
    ASSERT_TRUE(skipped) << c.name << ": " << skipped.error().text();
    EXPECT_EQ(skipped->kind, WsMessage::Kind::Oversized) << c.name;
    EXPECT_EQ(skipped->size, c.message.size()) << c.name;
    EXPECT_EQ(skipped->data, c.message.substr(0, WS_OVERSIZED_KEPT_BYTES)) << c.name;
    EXPECT_EQ(skipped->tail, c.message.substr(c.message.size() - WS_OVERSIZED_KEPT_BYTES))
        << c.name;
    auto next = read_one(connection);
    ASSERT_TRUE(next) << c.name << ": " << next.error().text();
    EXPECT_EQ(next->kind, WsMessage::Kind::Text) << c.name;
    EXPECT_EQ(next->data, "next") << c.name;
    std::string written = raw->written();
    // A pong is expected only where the case holds a ping. Once it is taken off, the check below
    // demands in every case that nothing else was written.
    if (c.bytes.find(server_frame(0x89, "pp")) != std::string::npos) {
      EXPECT_EQ(take_client_frame(written).payload, "pp") << c.name;
    }
    EXPECT_TRUE(written.empty()) << c.name;
  }
}

// The header declares 2^62 bytes. The top bit is clear and the limit is the largest 64-bit value,
// so the frame is accepted, and only the end of the stream after four bytes stops the read.
TEST(ReadWsMessage, HugeDeclaredLengthUnderHugeLimitEndsAtEof) {
  // Memory follows the bytes that arrive, not the length a peer claims.
  MemoryConnection memory =
      over_memory({std::string("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00tiny", 14)}, base::kU64Max);
  auto message = read_one(memory.connection);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().message, "unexpected EOF on CDP WebSocket stream");
}

TEST(ReadWsMessage, ServerCloseIsAnsweredWithEmptyClose) {
  // The payload is status 1000 (0x03e8) and a reason. The literal is split because `b` is a hex
  // digit and would otherwise be read as part of the `\xe8` escape.
  MemoryConnection memory = over_memory({server_frame(0x88,
                                                      "\x03\xe8"
                                                      "bye")});
  auto message = read_one(memory.connection);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().text(), "connection failed: CDP WebSocket closed by remote peer");
  std::string written = memory.stream->written();
  ClientFrame close = take_client_frame(written);
  EXPECT_EQ(close.first_byte, 0x88u);
  // 0x80 is the mask bit with length zero: the reply does not echo the peer's status or reason.
  EXPECT_EQ(close.length_bytes, "\x80");
  EXPECT_TRUE(close.payload.empty());
}

// A `size` up to `max_frame` expects the payload back; a larger one expects an `Oversized` message
// with only its length checked.
struct SplitFrameCase {
  const char* name;
  std::size_t size;
  std::uint64_t max_frame;
};

// Time-outs part-way through a frame, whether it is kept or read past, leave the connection in
// step for the next message.
TEST(ReadWsMessage, TimeOutInsideFrameKeepsStreamInStep) {
  const SplitFrameCase cases[] = {{"kept", 300, 1 << 20}, {"read past", 5000, 1000}};
  for (const SplitFrameCase& c : cases) {
    std::string payload(c.size, 'z');
    std::string frame = server_frame(0x81, payload);
    std::string second = server_frame(0x81, "next");
    FakePeer peer([&](PeerIo& io, int) {
      // Both sizes need the 16-bit length form, so the unmasked header is 4 bytes and the first
      // cut falls inside it. The second cut, at byte 103, falls 99 bytes into the payload. The
      // next message travels with the rest.
      io.send(frame.substr(0, 3));
      // Each pause is three times the 50 ms a read is given, so reads must time out while a frame
      // is incomplete.
      io.pause(std::chrono::milliseconds(150));
      io.send(frame.substr(3, 100));
      io.pause(std::chrono::milliseconds(150));
      io.send(frame.substr(103) + second);
      io.read_to_end();
    });
    auto stream =
        TcpStream::connect({IpAddress::v4(127, 0, 0, 1), peer.port()}, base::deadline_after(5000));
    ASSERT_TRUE(stream) << c.name;
    WsConnection connection(std::make_unique<TcpStream>(std::move(stream).value()), "", c.max_frame,
                            1);
    int timeouts = 0;
    // Every round calls the same connection with a new deadline; the message can complete only if
    // earlier rounds kept what they had read.
    while (true) {
      auto start = std::chrono::steady_clock::now();
      auto message = read_ws_message(connection, base::deadline_after(50), 50);
      if (message) {
        if (c.size <= c.max_frame) {
          EXPECT_EQ(message->data, payload) << c.name;
        } else {
          EXPECT_EQ(message->kind, WsMessage::Kind::Oversized) << c.name;
          EXPECT_EQ(message->size, c.size) << c.name;
        }
        break;
      }
      ASSERT_EQ(message.error().text(), "collector `cdp` timed out after 50ms") << c.name;
      // The extra 200 ms allows for a busy machine while still catching a read that ignores its
      // deadline.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50 + 200))
          << c.name;
      // Ends the test after about two seconds of 50 ms waits if the message never completes,
      // instead of looping forever.
      ASSERT_LT(++timeouts, 40) << c.name;
    }
    // There are two pauses, one inside the header and one inside the payload; fewer time-outs
    // would mean a cut was not put to the test.
    EXPECT_GE(timeouts, 2) << c.name;
    auto next = read_ws_message(connection, base::deadline_after(5000), 5000);
    ASSERT_TRUE(next) << c.name << ": " << next.error().text();
    EXPECT_EQ(next->data, "next") << c.name;
  }
}

TEST(ReadWsMessage, PeerClosingMidFrameIsUnexpectedEof) {
  FakePeer peer([&](PeerIo& io, int) {
    // The whole frame is 7 bytes, so 4 of them are the header and `he`. The peer then ends only
    // its sending side, and the client must report the missing rest as an error, not as a short
    // message.
    io.send(server_frame(0x81, "hello").substr(0, 4));
    io.half_close();
    io.read_to_end();
  });
  auto stream =
      TcpStream::connect({IpAddress::v4(127, 0, 0, 1), peer.port()}, base::deadline_after(5000));
  ASSERT_TRUE(stream);
  WsConnection connection(std::make_unique<TcpStream>(std::move(stream).value()), "", 1 << 20, 1);
  auto message = read_ws_message(connection, base::deadline_after(5000), 5000);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().message, "unexpected EOF on CDP WebSocket stream");
}

}  // namespace
}  // namespace vistrel::cdp
