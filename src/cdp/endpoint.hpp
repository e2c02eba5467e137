#pragma once

// CDP endpoints: the one grammar every CDP address passes through, the loopback test and the
// resolution of an endpoint to socket addresses under the loopback-only policy. Everything but
// `resolve_cdp_endpoint` is pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cdp/ip_address.hpp"
#include "core/collect_error.hpp"
#include "core/option_hints.hpp"

namespace vistrel::cdp {

enum class EndpointScheme { Http, Ws };

struct CdpEndpoint {
  std::string host;  // as written, IPv6 without brackets, case kept
  std::string path;  // always begins with "/", query included, never a fragment
  std::uint16_t port = 0;
  EndpointScheme scheme = EndpointScheme::Http;

  friend bool operator==(const CdpEndpoint&, const CdpEndpoint&) = default;
};

template <class T>
using CdpResult = base::Result<T, core::CollectError>;

// Whether CDP hosts other than loopback may be used, and how the one who asked opts in, which
// the refusal names. The bare switch converts with the command line's wording.
struct RemotePolicy {
  RemotePolicy(bool allow,
               std::string_view how_to_opt_in = core::COMMAND_LINE_HINTS.allow_remote_cdp)
      : allowed(allow), opt_in(how_to_opt_in) {}
  explicit operator bool() const { return allowed; }

  bool allowed;
  std::string_view opt_in;
};

// Fails with `Connection` or `Unsupported` (TLS and unknown schemes).
CdpResult<CdpEndpoint> parse_cdp_endpoint(std::string_view text);
bool is_loopback_host(std::string_view host);

// The addresses to try, IPv4 before IPv6. Without `allow_remote` the host and every address
// it resolves to must be loopback. Asks the resolver in use (socket.hpp); blocks.
CdpResult<std::vector<SocketAddress>> resolve_cdp_endpoint(const CdpEndpoint& endpoint,
                                                           RemotePolicy allow_remote);

CdpEndpoint cdp_endpoint_with_path(const CdpEndpoint& endpoint, std::string_view path);
// "host:port", with the host in brackets when it holds ":".
std::string fmt_cdp_authority(const CdpEndpoint& endpoint);
// "http://" and the authority, whatever the scheme.
std::string cdp_base_url(const CdpEndpoint& endpoint);
// "http://" or "ws://", the authority and the path.
std::string fmt_cdp_endpoint(const CdpEndpoint& endpoint);
// "scheme://authority" of an http or https URL, without user information; nothing otherwise.
std::optional<std::string> http_url_origin(std::string_view url);

// The refusal of a host outside loopback without the opt-in, naming `opt_in`.
core::CollectError non_loopback_refusal(std::string_view host, std::string_view opt_in);

}  // namespace vistrel::cdp
