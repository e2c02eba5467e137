/*
 * Fixes the behaviour of the endpoint grammar, the loopback test, the formatting functions and the
 * resolution of endpoints. The grammar and loopback tests run through tables of inputs, and
 * refusals are compared word for word, so a changed message in the parser has to be changed here
 * too. Most resolution tests put a `FixedResolver` in place through a `ScopedResolver`, which
 * makes the answers predictable and records the lookups. The last test leaves the default resolver
 * in use.
 */
#include "cdp/endpoint.hpp"

#include <gtest/gtest.h>

#include "cdp/socket.hpp"

namespace vistrel::cdp {
namespace {

using core::CollectError;
using Kind = CollectError::Kind;

// The order here is host, port, path, while `CdpEndpoint` has the path before the port. The
// comparison in the test swaps them.
struct ParseCase {
  const char* text;
  const char* host;
  std::uint16_t port;
  const char* path;
  EndpointScheme scheme;
};

TEST(ParseCdpEndpoint, AcceptsPortsHostsAndUrls) {
  const ParseCase cases[] = {
      {"9222", "127.0.0.1", 9222, "/", EndpointScheme::Http},
      {" 9222 ", "127.0.0.1", 9222, "/", EndpointScheme::Http},
      {"9222#x", "127.0.0.1", 9222, "/", EndpointScheme::Http},
      {"localhost", "localhost", 9222, "/", EndpointScheme::Http},
      {"localhost:9333/json/list?a=1#top", "localhost", 9333, "/json/list?a=1",
       EndpointScheme::Http},
      {"127.0.0.1:9222?x", "127.0.0.1", 9222, "/?x", EndpointScheme::Http},
      {"HTTP://127.0.0.1", "127.0.0.1", 80, "/", EndpointScheme::Http},
      {"WS://127.0.0.1:9222/devtools/page/A1", "127.0.0.1", 9222, "/devtools/page/A1",
       EndpointScheme::Ws},
      {"[::1]:9222", "::1", 9222, "/", EndpointScheme::Http},
      {"[::1]", "::1", 9222, "/", EndpointScheme::Http},
      {"host:+80", "host", 80, "/", EndpointScheme::Http},
      {"Ex\xc3\xa4mple", "Ex\xc3\xa4mple", 9222, "/", EndpointScheme::Http},
  };
  for (const ParseCase& c : cases) {
    auto parsed = parse_cdp_endpoint(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(*parsed, (CdpEndpoint{c.host, c.path, c.port, c.scheme})) << c.text;
  }
}

struct RefusalCase {
  const char* text;
  Kind kind;
  const char* message;
};

// The kind is checked as well as the wording: TLS and unknown schemes are `Unsupported`, and the
// other refusals are `Connection`.
TEST(ParseCdpEndpoint, RefusesWithExactMessages) {
  // Some literals are broken after a hex escape because the escape takes in every hex digit that
  // follows: `\x01b` would be the single character 1b. The very long number makes sure that digits
  // past the range are refused and do not wrap round to a valid port.
  const RefusalCase cases[] = {
      {"  ", Kind::Connection, "CDP endpoint must not be empty"},
      {"92 22", Kind::Connection,
       "invalid whitespace or control characters in CDP endpoint `92 22`"},
      {"a\x01"
       "b",
       Kind::Connection,
       "invalid whitespace or control characters in CDP endpoint `a\x01"
       "b`"},
      {"a\xc2\x85"
       "b",
       Kind::Connection,
       "invalid whitespace or control characters in CDP endpoint `a\xc2\x85"
       "b`"},
      {"0", Kind::Connection, "CDP port must be non-zero"},
      {"65536", Kind::Connection, "invalid CDP port `65536`"},
      {"99999999999999999999999", Kind::Connection, "invalid CDP port `99999999999999999999999`"},
      {"#x", Kind::Connection, "invalid CDP port ``"},
      {"https://127.0.0.1:9222", Kind::Unsupported,
       "TLS CDP endpoints (`https://` / `wss://`) are not supported: `https://127.0.0.1:9222`"},
      {"WSS://127.0.0.1", Kind::Unsupported,
       "TLS CDP endpoints (`https://` / `wss://`) are not supported: `WSS://127.0.0.1`"},
      {"ftp://127.0.0.1", Kind::Unsupported, "unsupported CDP URL scheme in `ftp://127.0.0.1`"},
      {"http:/127.0.0.1", Kind::Connection, "invalid port `` in `http:`"},
      {"::1", Kind::Connection, "IPv6 address must be bracketed in `::1`"},
      {"[::1", Kind::Connection, "unclosed IPv6 bracket in `[::1`"},
      {"[]:9222", Kind::Connection, "empty IPv6 host in `[]:9222`"},
      {"[::1]9222", Kind::Connection, "unexpected characters after IPv6 address in `[::1]9222`"},
      {"[::1]:", Kind::Connection, "invalid port in `[::1]:`"},
      {"[::1]:x", Kind::Connection, "invalid port in `[::1]:x`"},
      {"[::1]:0", Kind::Connection, "CDP port must be non-zero in `[::1]:0`"},
      {"host:", Kind::Connection, "invalid port `` in `host:`"},
      {"host:-1", Kind::Connection, "invalid port `-1` in `host:-1`"},
      {"host:65536", Kind::Connection, "invalid port `65536` in `host:65536`"},
      {":9222", Kind::Connection, "missing host before port in `:9222`"},
      {"host:0", Kind::Connection, "CDP port must be non-zero in `host:0`"},
      {"@127.0.0.1:9222", Kind::Connection,
       "userinfo is not permitted in CDP endpoint `@127.0.0.1:9222`"},
      {"/json", Kind::Connection, "missing host in CDP endpoint `/json`"},
      {"http://", Kind::Connection, "missing host in CDP endpoint `http://`"},
  };
  for (const RefusalCase& c : cases) {
    auto parsed = parse_cdp_endpoint(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

TEST(IsLoopbackHost, AcceptsOnlyLoopbackLiteralsAndLocalhost) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LocalHost.", true},
      {"127.0.0.1.", true},
      {"[::1.]", true},
      {"localhost..", false},
      {"127.0.0.1..", false},
      {"127.8.9.10", true},
      {"[::1]", true},
      {" ::1 ", true},
      {"0:0:0:0:0:0:0:1", true},
      {"0.0.0.0", false},
      {"::ffff:127.0.0.1", false},
      {"localhost.localdomain", false},
      {"10.0.0.1", false},
      {"127.0.0.1.2", false},
      {"127.0.0.256", false},
      {"::2", false},
      {"", false},
      {"example.com", false},
  };
  for (auto [host, expected] : cases) EXPECT_EQ(is_loopback_host(host), expected) << host;
}

TEST(IpAddress, ShowsCanonicalText) {
  EXPECT_EQ(IpAddress::v6_loopback().text(), "::1");
  // Two runs of zeros are equally long here, and the first one is shortened.
  EXPECT_EQ(parse_ipv6("2001:db8:0:0:1:0:0:1")->text(), "2001:db8::1:0:0:1");
  EXPECT_EQ(parse_ipv6("::ffff:10.0.0.1")->text(), "::ffff:a00:1");
  EXPECT_EQ(parse_ipv6("fe80::")->text(), "fe80::");
  EXPECT_EQ(IpAddress::v4(10, 1, 2, 3).text(), "10.1.2.3");
  // A second `::` would leave the number of zeros open, and a group holds at most four hex digits.
  EXPECT_FALSE(parse_ipv6("1::2::3"));
  EXPECT_FALSE(parse_ipv6("12345::"));
}

TEST(CdpEndpointForms, FormatAuthorityBaseUrlAndPath) {
  // The parsed host is `::1` without brackets, so the two lines below show that formatting adds
  // them again.
  CdpEndpoint v6 = parse_cdp_endpoint("[::1]:9222/json").value();
  EXPECT_EQ(fmt_cdp_endpoint(v6), "http://[::1]:9222/json");
  EXPECT_EQ(fmt_cdp_authority(v6), "[::1]:9222");
  CdpEndpoint ws = parse_cdp_endpoint("ws://127.0.0.1:9333/devtools/page/A").value();
  EXPECT_EQ(cdp_base_url(ws), "http://127.0.0.1:9333");
  EXPECT_EQ(fmt_cdp_endpoint(ws), "ws://127.0.0.1:9333/devtools/page/A");
  // A missing slash is added and an empty path becomes `/`. Only the path is replaced, so the copy
  // keeps its `ws` scheme.
  EXPECT_EQ(cdp_endpoint_with_path(ws, "json").path, "/json");
  EXPECT_EQ(cdp_endpoint_with_path(ws, "").path, "/");
  EXPECT_EQ(cdp_endpoint_with_path(ws, "/x?y").path, "/x?y");
  EXPECT_EQ(cdp_endpoint_with_path(ws, "/x").scheme, EndpointScheme::Ws);
}

TEST(HttpUrlOrigin, KeepsSchemeAndAuthorityOfWebUrls) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"HTTPS://127.0.0.1:5173/app?x", "https://127.0.0.1:5173"},
      {"https://user:pw@127.0.0.1:5173/app", "https://127.0.0.1:5173"},
      {" http://Example.com#frag", "http://Example.com"},
      {"http://a.b\\c", "http://a.b"},
      {"file:///C:/x", std::nullopt},
      {"about:blank", std::nullopt},
      {"http://", std::nullopt},
      {"http://user@/x", std::nullopt},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(http_url_origin(url), origin) << url;
}

// Gives the same answer to every lookup, whatever the host or port, and notes how often and for
// which names it was asked. The ports in the results are therefore those of the prepared
// addresses.
class FixedResolver final : public Resolver {
 public:
  explicit FixedResolver(std::vector<SocketAddress> answer) : answer_(std::move(answer)) {}
  base::Result<std::vector<SocketAddress>, std::string> resolve(const std::string& host,
                                                                std::uint16_t) const override {
    ++calls;
    names.push_back(host);
    // Fails only if the prepared answer is empty as well. Without `fail_lookups` an empty answer
    // is a successful lookup that found nothing.
    if (answer_.empty() && fail_) return base::fail(std::string("no such host"));
    return answer_;
  }
  void fail_lookups() { fail_ = true; }
  // `resolve` is const in the interface, so the records it keeps must be mutable.
  mutable int calls = 0;
  mutable std::vector<std::string> names;

 private:
  std::vector<SocketAddress> answer_;
  bool fail_ = false;
};

TEST(ResolveCdpEndpoint, RefusesRemoteHostBeforeLookup) {
  FixedResolver resolver({});
  ScopedResolver scope(resolver);
  // The plain `false` converts to a `RemotePolicy` with the command line's wording, which is why
  // the message names those options.
  auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("10.0.0.1:9222").value(), false);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message,
            "refused non-loopback CDP host `10.0.0.1` (pass --allow-remote-cdp / "
            "allow_remote=true to opt in)");
  // The refusal must come from the host text alone, before the resolver is asked.
  EXPECT_EQ(resolver.calls, 0);
}

TEST(ResolveCdpEndpoint, TheRefusalNamesTheOptInOfThePolicy) {
  FixedResolver resolver({});
  ScopedResolver scope(resolver);
  // The same refusal with a policy that brings its own wording; only the text in the parentheses
  // changes.
  auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("10.0.0.1:9222").value(),
                                       RemotePolicy(false, "`allow_remote_cdp: true`"));
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message,
            "refused non-loopback CDP host `10.0.0.1` (pass `allow_remote_cdp: true` to opt in)");
}

TEST(ResolveCdpEndpoint, RefusesLoopbackNameResolvingElsewhere) {
  // The first address is loopback and the second is not, so a check that stopped at the first
  // would let this answer pass.
  FixedResolver resolver({{IpAddress::v4(127, 0, 0, 1), 9222}, {IpAddress::v4(10, 0, 0, 5), 9222}});
  ScopedResolver scope(resolver);
  auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("localhost").value(), false);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message,
            "refused non-loopback resolved address `10.0.0.5` for CDP host `localhost`");
  // With the opt-in the same answer is returned whole, including the outside address.
  auto allowed = resolve_cdp_endpoint(parse_cdp_endpoint("localhost").value(), true);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->size(), 2u);
}

// A trailing dot makes a name absolute, and the C library then asks DNS even for "localhost.":
// the resolver sees every host without it.
TEST(ResolveCdpEndpoint, LooksUpHostsWithoutTheirTrailingDot) {
  FixedResolver resolver({{IpAddress::v4(127, 0, 0, 1), 9222}});
  ScopedResolver scope(resolver);
  // The flag is `allow_remote`. `localhost..` needs it, because with one dot removed it is still
  // not a loopback name.
  const std::pair<const char*, bool> hosts[] = {
      {"localhost.", false}, {"127.0.0.1.", false}, {"localhost", false}, {"localhost..", true}};
  for (auto [host, allow_remote] : hosts) {
    auto resolved = resolve_cdp_endpoint(CdpEndpoint{host, "/", 9222}, allow_remote);
    ASSERT_TRUE(resolved) << host << ": " << resolved.error().text();
  }
  // Exactly one dot is gone from each name that had one, so `localhost..` reaches the resolver as
  // `localhost.`.
  EXPECT_EQ(resolver.names,
            (std::vector<std::string>{"localhost", "127.0.0.1", "localhost", "localhost."}));
  auto refused = resolve_cdp_endpoint(CdpEndpoint{"localhost..", "/", 9222}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "refused non-loopback CDP host `localhost..` (pass --allow-remote-cdp / "
            "allow_remote=true to opt in)");
  // Still the four lookups from the loop: the refused host added none.
  EXPECT_EQ(resolver.names.size(), 4u);
}

TEST(ResolveCdpEndpoint, PutsIpv4FirstKeepingResolverOrder) {
  SocketAddress v6{IpAddress::v6_loopback(), 1};
  SocketAddress a{IpAddress::v4(127, 0, 0, 2), 1};
  SocketAddress b{IpAddress::v4(127, 0, 0, 3), 1};
  // The IPv6 address leads the answer and must end up last, while `a` stays before `b`. A sort
  // that did not keep the order could swap those two.
  FixedResolver resolver({v6, a, b});
  ScopedResolver scope(resolver);
  auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("localhost:1").value(), false);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, (std::vector<SocketAddress>{a, b, v6}));
}

TEST(ResolveCdpEndpoint, ReportsResolverFailureAndEmptyAnswer) {
  // A lookup that succeeds with no addresses and one that fails are told apart by their messages;
  // only the second carries the resolver's own text.
  FixedResolver empty({});
  {
    ScopedResolver scope(empty);
    auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("localhost:9").value(), false);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, "no addresses resolved for CDP host `localhost:9`");
  }
  FixedResolver failing({});
  failing.fail_lookups();
  ScopedResolver scope(failing);
  auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint("localhost:9").value(), false);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, "failed to resolve CDP host `localhost:9`: no such host");
}

TEST(ResolveCdpEndpoint, SystemResolverReturnsLiteralItself) {
  // No resolver is put in place here. An address literal must come back as itself with the
  // endpoint's port, also when it is written with a trailing dot.
  for (const char* text : {"127.0.0.1:9222", "127.0.0.1.:9222"}) {
    auto resolved = resolve_cdp_endpoint(parse_cdp_endpoint(text).value(), false);
    ASSERT_TRUE(resolved) << text << ": " << resolved.error().text();
    EXPECT_EQ(*resolved, (std::vector<SocketAddress>{{IpAddress::v4(127, 0, 0, 1), 9222}})) << text;
  }
}

}  // namespace
}  // namespace vistrel::cdp
