#pragma once

// The small blocking HTTP/1.1 client of CDP discovery: one GET per connection, "Connection:
// close", no redirects, proxies or TLS, every byte against one absolute deadline and hard limits
// on the header block and the body. The socket steps are shared with the WebSocket handshake.
// `timeout_ms` only words `Timeout` errors ("cdp" and that number).

#include <cstdint>
#include <string>
#include <string_view>

#include "cdp/byte_stream.hpp"
#include "cdp/discovery_records.hpp"
#include "cdp/endpoint.hpp"
#include "cdp/socket.hpp"

namespace vistrel::cdp {

inline constexpr std::size_t HTTP_HEADER_LIMIT = 65536;

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  // chunked framing removed, at most the caller's limit
};

// The header block without its CR LF CR LF, and the bytes read beyond it.
struct HttpHeaderBlock {
  std::string headers;
  std::string rest;
};

core::CollectError stream_failure(const StreamError& error, std::uint64_t timeout_ms);

// Tries the resolved addresses in order; a time-out ends the attempt at once.
CdpResult<TcpStream> connect_cdp_endpoint(const CdpEndpoint& endpoint, Deadline deadline,
                                          std::uint64_t timeout_ms, RemotePolicy allow_remote);
CdpResult<void> write_all_with_deadline(ByteStream& stream, std::string_view bytes,
                                        Deadline deadline, std::uint64_t timeout_ms);
// One read; 0 when the peer has closed.
CdpResult<std::size_t> read_with_deadline(ByteStream& stream, char* buffer, std::size_t size,
                                          Deadline deadline, std::uint64_t timeout_ms);
CdpResult<HttpHeaderBlock> read_http_headers(ByteStream& stream, Deadline deadline,
                                             std::uint64_t timeout_ms, std::size_t limit);
CdpResult<std::uint16_t> parse_status_line(std::string_view line);

CdpResult<std::string> read_chunked_body(ByteStream& stream, std::string already, Deadline deadline,
                                         std::uint64_t timeout_ms, std::uint64_t max_bytes);
CdpResult<std::string> read_content_length_body(ByteStream& stream, std::string already,
                                                std::uint64_t length, Deadline deadline,
                                                std::uint64_t timeout_ms);
CdpResult<std::string> read_body_to_eof(ByteStream& stream, std::string already, Deadline deadline,
                                        std::uint64_t timeout_ms, std::uint64_t max_bytes);

// Everything after the request: header block, status, framing and body. The status is not
// judged.
CdpResult<HttpResponse> read_http_response(ByteStream& stream, Deadline deadline,
                                           std::uint64_t timeout_ms, std::uint64_t max_bytes);
// GET of the endpoint's path; the connection is closed when this returns.
CdpResult<HttpResponse> http_get(const CdpEndpoint& endpoint, Deadline deadline,
                                 std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                 RemotePolicy allow_remote);

// The discovery requests: GET within max(timeout_ms, 1) ms but never past `overall`, a 2xx
// status, and the body read as a target list or a version record.
CdpResult<std::vector<CdpTargetInfo>> http_get_target_list(const CdpEndpoint& endpoint,
                                                           Deadline overall,
                                                           std::uint64_t timeout_ms,
                                                           std::uint64_t max_bytes,
                                                           RemotePolicy allow_remote);
CdpResult<CdpVersionInfo> http_get_version_info(const CdpEndpoint& endpoint, Deadline overall,
                                                std::uint64_t timeout_ms, std::uint64_t max_bytes,
                                                RemotePolicy allow_remote);

}  // namespace vistrel::cdp
