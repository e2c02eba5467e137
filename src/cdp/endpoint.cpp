/*
 * Turns the text of a CDP address into a `CdpEndpoint`, and that into the socket addresses to
 * connect to. Parsing trims, refuses spaces and control characters, cuts the fragment, then reads
 * either a bare port or a URL form, which is split into scheme, authority and path and then host
 * and port. The parser accepts remote hosts; the loopback rule is applied in
 * `resolve_cdp_endpoint`, first to the host as written and then to its resolved addresses. The
 * formatting functions put back the IPv6 brackets that parsing took off.
 */
#include "cdp/endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "cdp/socket.hpp"

namespace vistrel::cdp {

namespace {

using base::fail;
using core::CollectError;

using base::is_ascii_digit;

// Works on decoded characters, not bytes. The bytes c2 85 are the control character U+0085 and are
// refused, while c3 a4 is a letter and passes.
bool has_control_or_space(std::string_view text) {
  bool found = false;
  base::for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f) || base::is_white_space(c)) found = true;
  });
  return found;
}

// An optional "+" and one or more ASCII digits, at most 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is refused like an empty text.
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after every digit keeps `value` below 655360 at its highest, so a long run of
    // digits cannot overflow.
    if (value > 65535) return std::nullopt;
  }
  // Zero is let through; `parse_url_form` refuses it with a message that quotes the whole
  // endpoint.
  return static_cast<std::uint16_t>(value);
}

// A bare query `?x` becomes `/?x` and an empty path becomes `/`, which keeps the rule that a path
// begins with a slash.
std::string with_leading_slash(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : fmt::format("/{}", path);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// Expects one or more ASCII digits and nothing else, which `parse_cdp_endpoint` has checked. Other
// characters would be counted as digits.
CdpResult<CdpEndpoint> parse_bare_port(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 65535)
      return fail(CollectError::connection(fmt::format("invalid CDP port `{}`", text)));
  }
  if (value == 0) return fail(CollectError::connection("CDP port must be non-zero"));
  return CdpEndpoint{"127.0.0.1", "/", static_cast<std::uint16_t>(value), EndpointScheme::Http};
}

// `rest` is a view into the text given to `split_scheme` and is valid only as long as that text.
struct SchemeSplit {
  EndpointScheme scheme;
  std::uint16_t default_port;
  std::string_view rest;
};

CdpResult<SchemeSplit> split_scheme(std::string_view text) {
  if (starts_with_ignoring_case(text, "http://")) {
    return SchemeSplit{EndpointScheme::Http, 80, text.substr(7)};
  }
  if (starts_with_ignoring_case(text, "ws://")) {
    return SchemeSplit{EndpointScheme::Ws, 80, text.substr(5)};
  }
  // Tested before the general `://` check below, so that TLS addresses get their own message.
  if (starts_with_ignoring_case(text, "https://") || starts_with_ignoring_case(text, "wss://")) {
    return fail(CollectError::unsupported(
        fmt::format("TLS CDP endpoints (`https://` / `wss://`) are not supported: `{}`", text)));
  }
  if (text.find("://") != std::string_view::npos) {
    return fail(CollectError::unsupported(fmt::format("unsupported CDP URL scheme in `{}`", text)));
  }
  return SchemeSplit{EndpointScheme::Http, 9222, text};
}

struct HostPort {
  std::string host;
  std::uint16_t port;
};

// Expects an authority that begins with "[". In `[::1]:9222` the bracket closes at 4, the host is
// the three characters from 1, and `:9222` is left for the port. The text between the brackets is
// taken as it stands.
CdpResult<HostPort> split_bracketed(std::string_view authority, std::uint16_t default_port) {
  size_t close = authority.find(']');
  if (close == std::string_view::npos) {
    return fail(CollectError::connection(fmt::format("unclosed IPv6 bracket in `{}`", authority)));
  }
  if (close == 1) {
    return fail(CollectError::connection(fmt::format("empty IPv6 host in `{}`", authority)));
  }
  std::string host(authority.substr(1, close - 1));
  std::string_view after = authority.substr(close + 1);
  if (after.empty()) return HostPort{host, default_port};
  if (after[0] != ':') {
    return fail(CollectError::connection(
        fmt::format("unexpected characters after IPv6 address in `{}`", authority)));
  }
  std::optional<std::uint16_t> port = parse_port_text(after.substr(1));
  if (!port) return fail(CollectError::connection(fmt::format("invalid port in `{}`", authority)));
  return HostPort{host, *port};
}

CdpResult<HostPort> split_plain(std::string_view authority, std::uint16_t default_port) {
  // Splitting at the last colon exposes an IPv6 address without brackets: `::1` gives the host
  // `:`, and a colon left in the host is refused below.
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return HostPort{std::string(authority), default_port};
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) {
    return fail(
        CollectError::connection(fmt::format("missing host before port in `{}`", authority)));
  }
  if (host.find(':') != std::string_view::npos) {
    return fail(
        CollectError::connection(fmt::format("IPv6 address must be bracketed in `{}`", authority)));
  }
  std::string_view port_text = authority.substr(colon + 1);
  std::optional<std::uint16_t> port = parse_port_text(port_text);
  if (!port) {
    return fail(
        CollectError::connection(fmt::format("invalid port `{}` in `{}`", port_text, authority)));
  }
  return HostPort{std::string(host), *port};
}

CdpResult<CdpEndpoint> parse_url_form(std::string_view text) {
  auto split = split_scheme(text);
  if (!split) return fail(std::move(split).error());
  std::string_view rest = split->rest;
  size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  std::string path = "/";
  if (path_start != std::string_view::npos) {
    std::string_view tail = rest.substr(path_start);
    path = with_leading_slash(tail);
  }
  // Must come before `authority[0]` is read below.
  if (authority.empty()) {
    return fail(CollectError::connection(fmt::format("missing host in CDP endpoint `{}`", text)));
  }
  // Only the authority is searched; an "@" in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos) {
    return fail(CollectError::connection(
        fmt::format("userinfo is not permitted in CDP endpoint `{}`", text)));
  }
  bool bracketed = authority[0] == '[';
  auto host_port = bracketed ? split_bracketed(authority, split->default_port)
                             : split_plain(authority, split->default_port);
  if (!host_port) return fail(std::move(host_port).error());
  // One check serves both split functions, since neither refuses port 0 itself.
  if (host_port->port == 0) {
    return fail(CollectError::connection(fmt::format("CDP port must be non-zero in `{}`", text)));
  }
  return CdpEndpoint{std::move(host_port->host), std::move(path), host_port->port, split->scheme};
}

// One trailing dot makes a name absolute; the C library then sends even "localhost." to DNS,
// so the loopback test and the lookup both see the name without it.
std::string_view without_trailing_dot(std::string_view host) {
  // Only one dot goes: `localhost..` becomes `localhost.`, which does not pass as loopback.
  if (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

std::string_view strip_host_decoration(std::string_view host) {
  // The dot is removed after the brackets, so `[::1.]` comes down to `::1`.
  host = base::trim_white_space(host);
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return without_trailing_dot(host);
}

}  // namespace

CdpResult<CdpEndpoint> parse_cdp_endpoint(std::string_view input) {
  std::string_view text = base::trim_white_space(input);
  if (text.empty()) return fail(CollectError::connection("CDP endpoint must not be empty"));
  // Runs before the fragment is cut, so a space after "#" is refused too.
  if (has_control_or_space(text)) {
    return fail(CollectError::connection(
        fmt::format("invalid whitespace or control characters in CDP endpoint `{}`", text)));
  }
  text = text.substr(0, text.find('#'));
  // `#x` leaves nothing once the fragment is cut and is reported as a port with no digits.
  // `9222#x` goes on as a bare port.
  if (text.empty() || std::all_of(text.begin(), text.end(), is_ascii_digit)) {
    if (text.empty()) return fail(CollectError::connection("invalid CDP port ``"));
    return parse_bare_port(text);
  }
  return parse_url_form(text);
}

// Judges the text alone and looks nothing up. A name other than `localhost` gives false, whatever
// address it would resolve to.
bool is_loopback_host(std::string_view input) {
  std::string_view host = strip_host_decoration(input);
  if (base::ascii_iequals(host, "localhost")) return true;
  if (std::optional<IpAddress> v4 = parse_ipv4(host)) return v4->is_loopback();
  if (std::optional<IpAddress> v6 = parse_ipv6(host)) return v6->is_loopback();
  return false;
}

CollectError non_loopback_refusal(std::string_view host, std::string_view opt_in) {
  return CollectError::connection(
      fmt::format("refused non-loopback CDP host `{}` (pass {} to opt in)", host, opt_in));
}

CdpResult<std::vector<SocketAddress>> resolve_cdp_endpoint(const CdpEndpoint& endpoint,
                                                           RemotePolicy allow_remote) {
  // Comes before the lookup, so a refused host name is never passed to the resolver.
  if (!allow_remote && !is_loopback_host(endpoint.host)) {
    return fail(non_loopback_refusal(endpoint.host, allow_remote.opt_in));
  }
  // The resolver gets the name without its trailing dot, while the messages quote the host as
  // written.
  auto resolved =
      current_resolver().resolve(std::string(without_trailing_dot(endpoint.host)), endpoint.port);
  if (!resolved) {
    return fail(CollectError::connection(fmt::format(
        "failed to resolve CDP host `{}:{}`: {}", endpoint.host, endpoint.port, resolved.error())));
  }
  std::vector<SocketAddress> addresses = std::move(resolved).value();
  // On success the list holds at least one address.
  if (addresses.empty()) {
    return fail(CollectError::connection(
        fmt::format("no addresses resolved for CDP host `{}:{}`", endpoint.host, endpoint.port)));
  }
  if (!allow_remote) {
    // Even `localhost` can be mapped elsewhere by the resolver. One outside address fails the
    // call; it is not just left out of the list.
    for (const SocketAddress& address : addresses) {
      if (address.ip.is_loopback()) continue;
      return fail(CollectError::connection(
          fmt::format("refused non-loopback resolved address `{}` for CDP host `{}`",
                      address.ip.text(), endpoint.host)));
    }
  }
  // The stable form keeps the resolver's order within each family.
  std::stable_partition(addresses.begin(), addresses.end(), [](const SocketAddress& address) {
    return address.ip.family == IpAddress::Family::V4;
  });
  return addresses;
}

CdpEndpoint cdp_endpoint_with_path(const CdpEndpoint& endpoint, std::string_view path) {
  CdpEndpoint copy = endpoint;
  copy.path = with_leading_slash(path);
  return copy;
}

std::string fmt_cdp_authority(const CdpEndpoint& endpoint) {
  // The parser lets a colon into a host only from between brackets, so a colon here means that
  // they must be written again.
  if (endpoint.host.find(':') != std::string::npos) {
    return fmt::format("[{}]:{}", endpoint.host, endpoint.port);
  }
  return fmt::format("{}:{}", endpoint.host, endpoint.port);
}

std::string cdp_base_url(const CdpEndpoint& endpoint) {
  return fmt::format("http://{}", fmt_cdp_authority(endpoint));
}

std::string fmt_cdp_endpoint(const CdpEndpoint& endpoint) {
  return fmt::format("{}://{}{}", endpoint.scheme == EndpointScheme::Http ? "http" : "ws",
                     fmt_cdp_authority(endpoint), endpoint.path);
}

// Does not use the endpoint grammar above: https is accepted, and neither host nor port is
// checked.
std::optional<std::string> http_url_origin(std::string_view input) {
  std::string_view url = base::trim_white_space(input);
  size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view scheme = url.substr(0, separator);
  if (!base::ascii_iequals(scheme, "http") && !base::ascii_iequals(scheme, "https")) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(separator + 3);
  // A backslash ends the authority as well, as browsers read it in web URLs.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // Searching for the last "@" keeps a password that holds one out of the result: `u:p@q@h` gives
  // `h`.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  return fmt::format("{}://{}", base::ascii_lower(scheme), authority);
}

}  // namespace vistrel::cdp
