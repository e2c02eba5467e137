/*
 * Exercises the HTTP client from connection to decoded body, mostly through http_get against a
 * scripted peer on a loopback port. Two tables pair raw responses with the expected body or the
 * exact error message, so rewording an error in the client breaks them. Tests of read sizes use a
 * MemoryStream instead, where the pieces are under control. Others cover deadlines, the fixture
 * server, and address fallback through a substituted resolver.
 */
#include "cdp/http.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "cdp/memory_stream.hpp"
#include "tests/support/fake_peer.hpp"
#include "tests/support/fixture_server.hpp"

namespace vistrel::cdp {
namespace {

using test::FakePeer;
using test::PeerIo;

// Equal to hexadecimal 800000, so the table's chunk size 800001 and its length 8388609 are both
// one byte over.
constexpr std::uint64_t MAX_BODY = 8388608;

// The port comes from the peer under test, which picks a new one for each case.
CdpEndpoint local_endpoint(std::uint16_t port, std::string path = "/json/list") {
  return CdpEndpoint{"127.0.0.1", std::move(path), port, EndpointScheme::Http};
}

// One GET against a peer that reads the request and answers with `response`.
CdpResult<HttpResponse> get_answered_by(std::string response, std::uint64_t max_bytes = MAX_BODY) {
  // The callback sends the bytes unchanged and returns. Cases that end with the stream depend on
  // the connection closing after that.
  FakePeer peer([&](PeerIo& io, int) {
    io.read_request();
    io.send(response);
  });
  return http_get(local_endpoint(peer.port()), base::deadline_after(5000), 5000, max_bytes, false);
}

// `name` only labels a failed check, so that the table row can be recognised.
struct ResponseCase {
  const char* name;
  std::string response;
  std::uint16_t status;
  std::string body;
};

// Covers all three body readers and the precedence between them. In the mixed case the length 3 is
// ignored, the later "identity" does not undo "Chunked", and size "A" is hexadecimal for 10 bytes.
TEST(HttpGet, DecodesEveryBodyFraming) {
  // The last row shows what the header parser tolerates: several spaces before the status, a line
  // without a colon and an empty header name. It has no framing header, so its empty body ends
  // with the stream.
  const ResponseCase cases[] = {
      {"content length", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n[]", 200, "[]"},
      {"surplus after length dropped", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]xyz", 200,
       "[]"},
      {"plus sign length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", 200, "hello"},
      {"later length wins", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 1\r\n\r\nab",
       200, "a"},
      {"chunked with extension",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
       "4;ext=1\r\nWiki\r\n0\r\n\r\n",
       200, "Wiki"},
      {"chunked anywhere in list, beats length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, Chunked\r\n"
       "Transfer-Encoding: identity\r\n\r\n2\r\nab\r\nA\r\n0123456789\r\n0\r\n",
       200, "ab0123456789"},
      {"to end of stream", "HTTP/1.1 404 Not Found\r\nX: y\r\n\r\nnot here", 404, "not here"},
      {"no reason phrase, odd spacing", "HTTP/1.0   299\r\nbogus line\r\n: empty\r\n\r\n", 299, ""},
  };
  for (const ResponseCase& c : cases) {
    auto response = get_answered_by(c.response);
    // A failed request ends the whole test here, because the checks below read the response.
    ASSERT_TRUE(response) << c.name << ": " << response.error().text();
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
  }
}

struct FailureCase {
  std::string response;
  std::string message;
};

// Each row stops the client at a different step, from the status line through the headers to the
// chunk framing, and the text must match in full.
TEST(HttpGet, RefusesMalformedResponsesWithExactMessages) {
  // Two rows probe 64-bit overflow: 18446744073709551616 and hexadecimal 10000000000000000 are
  // both 2^64, one more than fits. The 1100 zeros hold no CR LF and pass the 1024-byte line limit.
  // In " ;x" nothing but a space stands before the semicolon, so the quoted size is empty.
  const FailureCase cases[] = {
      {"\r\n\r\n", "malformed HTTP status line ``"},
      {"http/1.1 200 OK\r\n\r\n", "malformed HTTP status line `http/1.1 200 OK`"},
      {"HTTP 200\r\n\r\n", "malformed HTTP status line `HTTP 200`"},
      {"HTTP/1.1\r\n\r\n", "missing status code in `HTTP/1.1`"},
      {"HTTP/1.1 70000 OK\r\n\r\n", "invalid HTTP status code `70000`"},
      {"HTTP/1.1 -1 OK\r\n\r\n", "invalid HTTP status code `-1`"},
      {"HTTP/1.1 200 OK\r\nX: \xff\r\n\r\n", "CDP HTTP response headers are not valid UTF-8"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", "invalid Content-Length `5x`"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "invalid Content-Length `-1`"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n",
       "invalid Content-Length `18446744073709551616`"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: x\r\n\r\n0\r\n",
       "invalid Content-Length `x`"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\n\r\n",
       "CDP HTTP response body (8388609 bytes) exceeds limit (8388608 bytes)"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       "unexpected EOF reading CDP HTTP body (3 of 10 bytes)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "invalid HTTP chunk size `zz`"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n ;x\r\n",
       "invalid HTTP chunk size ``"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
       "invalid HTTP chunk size `10000000000000000`"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\xff\r\n",
       "non-UTF-8 HTTP chunk size line"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n",
       "missing CRLF after HTTP chunk payload"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       "unexpected EOF inside HTTP chunk payload"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5",
       "unexpected EOF in chunked HTTP response"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(1100, '0'),
       "overlong HTTP chunk size line"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800001\r\n",
       "chunked CDP HTTP response exceeded 8388608 bytes"},
      {"HTTP/1.1 200 OK\r\nContent", "CDP connection closed before HTTP headers completed"},
      {std::string(65536, 'a'), "CDP HTTP response headers exceeded 65536 bytes"},
  };
  for (const FailureCase& c : cases) {
    auto response = get_answered_by(c.response);
    ASSERT_FALSE(response) << c.message;
    // The kind separates these from time-outs, socket errors and connection failures, which use
    // other kinds.
    EXPECT_EQ(response.error().kind, core::CollectError::Kind::Protocol) << c.message;
    EXPECT_EQ(response.error().message, c.message);
  }
}

// The head has no framing headers, so read_body_to_eof applies the limit: 100 bytes pass and 101
// fail.
TEST(HttpGet, BodyToEndOfStreamStopsOneByteAboveLimit) {
  std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  auto exact = get_answered_by(head + std::string(100, 'x'), 100);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), 100u);
  auto over = get_answered_by(head + std::string(101, 'x'), 100);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "CDP HTTP response body exceeded 100 bytes");
}

// The terminator starts at offset 66020, beyond the limit of 65536, so whether the block is
// accepted depends only on where the reads fall.
TEST(ReadHttpHeaders, LimitIsTestedOnlyBeforeEachRead) {
  std::string block = "HTTP/1.1 200 OK\r\nX: " + std::string(66000, 'a') + "\r\n\r\nrest";
  // After a first read of 1000 bytes, the read that crosses 65536 holds the terminator.
  MemoryStream shifted({block.substr(0, 1000), block.substr(1000)});
  // Reads of 2048 bytes after the first 1000 reach 64488, still below the limit, so one more is
  // allowed and it brings the rest of the block.
  auto accepted = read_http_headers(shifted, base::deadline_after(1000), 1000, 65536);
  ASSERT_TRUE(accepted) << accepted.error().text();
  EXPECT_EQ(accepted->rest, "rest");

  // Here 32 reads of 2048 bytes land exactly on 65536 with the terminator still unread, and the
  // client refuses before reading on.
  MemoryStream aligned(block, 65536);
  auto refused = read_http_headers(aligned, base::deadline_after(1000), 1000, 65536);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "CDP HTTP response headers exceeded 65536 bytes");
}

TEST(HttpGet, SendsExactRequestWithBracketedHost) {
  std::string request;
  FakePeer peer(
      [&](PeerIo& io, int) {
        // Stored before the answer is sent, so once http_get has succeeded the string is filled.
        request = io.read_request();
        io.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
      },
      1, IpAddress::Family::V6);
  // The host is given without brackets; the client must add them in the Host header. The query has
  // to reach the request line unchanged.
  CdpEndpoint endpoint{"::1", "/json/list?x=1", peer.port(), EndpointScheme::Http};
  auto response = http_get(endpoint, base::deadline_after(5000), 5000, MAX_BODY, false);
  // Only a connection failure is taken as a machine without IPv6. Any other error still fails the
  // test below.
  if (!response && response.error().kind == core::CollectError::Kind::Connection) {
    GTEST_SKIP() << "no IPv6 loopback here: " << response.error().text();
  }
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(request, "GET /json/list?x=1 HTTP/1.1\r\nHost: [::1]:" + std::to_string(peer.port()) +
                         "\r\nAccept: application/json\r\nConnection: close\r\n"
                         "User-Agent: vistrel-cdp/0.1\r\n\r\n");
}

// The cuts fall inside the status code, a header name, the blank line after the headers and the CR
// LF of a chunk size, so each search must cope with a half-received marker.
TEST(HttpGet, ReadsResponseArrivingInPieces) {
  FakePeer peer([](PeerIo& io, int) {
    io.read_request();
    for (std::string_view piece : {"HTTP/1.1 2", "00 OK\r\nTransfer-Enc", "oding: chunked\r\n\r",
                                   "\n3\r", "\nabc", "\r\n0\r\n\r\n"}) {
      io.send(piece);
      // The pause makes it likely that the pieces arrive in separate reads and are not merged by
      // the socket.
      io.pause(std::chrono::milliseconds(5));
    }
  });
  auto response =
      http_get(local_endpoint(peer.port()), base::deadline_after(5000), 5000, MAX_BODY, false);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->body, "abc");
}

// The peer takes the request but does not answer, so the client waits in its first header read
// until the deadline.
TEST(HttpGet, SilentPeerTimesOutWithinDeadline) {
  FakePeer peer([](PeerIo& io, int) { io.read_to_end(); });
  auto start = std::chrono::steady_clock::now();
  auto response =
      http_get(local_endpoint(peer.port()), base::deadline_after(200), 200, MAX_BODY, false);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text(), "collector `cdp` timed out after 200ms");
  // The 300 ms on top are slack for a slow machine.
  EXPECT_LT(elapsed, std::chrono::milliseconds(200 + 300));
}

// The overall deadline of 1000 ms is much later than the 1 ms granted for a zero time-out, so
// finishing within 300 ms shows that the shorter one applied. The message still words the caller's
// 0.
TEST(HttpGetTargetList, ZeroTimeOutWaitsOneMillisecond) {
  FakePeer peer([](PeerIo& io, int) { io.read_to_end(); });
  auto start = std::chrono::steady_clock::now();
  auto list = http_get_target_list(local_endpoint(peer.port()), base::deadline_after(1000), 0,
                                   MAX_BODY, false);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(), "collector `cdp` timed out after 0ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(HttpGet, HalfCloseAfterPartialHeadersFails) {
  FakePeer peer([](PeerIo& io, int) {
    io.read_request();
    io.send("HTTP/1.1 200 OK\r\nContent-Len");
    // Ends only the sending side. The client sees a read of 0 bytes with the header block
    // incomplete, and the peer stays to read.
    io.half_close();
    io.read_to_end();
  });
  auto response =
      http_get(local_endpoint(peer.port()), base::deadline_after(5000), 5000, MAX_BODY, false);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, "CDP connection closed before HTTP headers completed");
}

// The default-constructed deadline counts as expired, so no connection to the port is tried. The 7
// in the message is `timeout_ms`, which has no part in the timing here.
TEST(HttpGet, ExpiredDeadlineFailsBeforeConnecting) {
  auto response = http_get(local_endpoint(9), base::Deadline{}, 7, MAX_BODY, false);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text(), "collector `cdp` timed out after 7ms");
}

// The last argument withholds permission for remote hosts, and the refusal comes from resolving
// the endpoint, before any connection. The message is searched, not compared whole, because other
// text may surround it.
TEST(HttpGet, RefusesRemoteHostWithoutOptIn) {
  CdpEndpoint remote{"10.1.2.3", "/json/list", 9222, EndpointScheme::Http};
  auto response = http_get(remote, base::deadline_after(1000), 1000, MAX_BODY, false);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, core::CollectError::Kind::Connection);
  EXPECT_NE(response.error().message.find("refused non-loopback CDP host `10.1.2.3`"),
            std::string::npos);
}

// Checks the server that other tests can lean on: files are found despite a query string, and
// registered routes return their own body.
TEST(FixtureServer, ServesFixtureFilesAndRoutesWithHeaders) {
  test::FixtureServer server;
  server.route("/page", {200, {{"Set-Cookie", "secret=1; HttpOnly"}}, "<p>hi</p>"});
  auto get = [&](std::string path) {
    return http_get(parse_cdp_endpoint(server.url(path)).value(), base::deadline_after(5000), 5000,
                    MAX_BODY, false);
  };
  auto file = get("/snapshot_golden.json?x=1");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body.substr(0, 1), "{");
  auto page = get("/page");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>hi</p>");
  // A 404 is still a successful http_get, since judging the status is left to the discovery
  // functions.
  EXPECT_EQ(get("/../CMakeLists.txt")->status, 404);
  EXPECT_EQ(get("/missing.html")->status, 404);
  // Requests answered with 404 are recorded as well, which makes four.
  EXPECT_EQ(server.requests().size(), 4u);
}

// Returns a fixed address list whatever host and port are asked for, so a test can decide which
// addresses are tried and in which order.
class ListedResolver final : public Resolver {
 public:
  explicit ListedResolver(std::vector<SocketAddress> addresses)
      : addresses_(std::move(addresses)) {}
  base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string&,
                                                                std::uint16_t) const override {
    return addresses_;
  }

 private:
  std::vector<SocketAddress> addresses_;
};

// A loopback port with nothing listening: bound once, then released.
std::uint16_t closed_port() {
  // The listener is a temporary, so it is destroyed at the end of this statement, after its port
  // has been read.
  return TcpListener::bind_loopback(IpAddress::Family::V4).value().port();
}

// A refused address must not end the attempt; the client has to go on to the second one, where the
// peer listens.
TEST(ConnectCdpEndpoint, TriesNextAddressAfterRefusal) {
  FakePeer peer([](PeerIo& io, int) {
    io.read_request();
    io.send("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  });
  ListedResolver resolver(
      {{IpAddress::v4(127, 0, 0, 1), closed_port()}, {IpAddress::v4(127, 0, 0, 1), peer.port()}});
  // Declared after `resolver` and so destroyed before it, which keeps the installed resolver alive
  // for as long as it is in use.
  ScopedResolver scope(resolver);
  // Port 1 is not contacted, because the resolver's addresses carry their own ports.
  CdpEndpoint endpoint{"localhost", "/", 1, EndpointScheme::Http};
  auto response = http_get(endpoint, base::deadline_after(5000), 5000, MAX_BODY, false);
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status, 204);
}

// With a single refusing address the loop runs out, and the error must name the endpoint as
// configured, not the address tried.
TEST(ConnectCdpEndpoint, ReportsLastErrorWhenEveryAddressRefuses) {
  ListedResolver resolver({{IpAddress::v4(127, 0, 0, 1), closed_port()}});
  ScopedResolver scope(resolver);
  CdpEndpoint endpoint{"localhost", "/json", 1, EndpointScheme::Http};
  auto stream = connect_cdp_endpoint(endpoint, base::deadline_after(5000), 5000, false);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind, core::CollectError::Kind::Connection);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(stream.error().message.rfind("failed to connect to CDP endpoint "
                                         "`http://localhost:1/json`: ",
                                         0),
            0u)
      << stream.error().message;
  // The system's own wording differs between platforms, so only the marker of an OS error is
  // looked for.
  EXPECT_NE(stream.error().message.find("(os error "), std::string::npos);
}

}  // namespace
}  // namespace vistrel::cdp
