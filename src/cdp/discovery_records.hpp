#pragma once

// The two discovery replies of a debugging port: "/json/list" (one record per debuggable
// target) and "/json/version" (the browser). Nothing in a record is validated here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"

namespace vistrel::cdp {

struct CdpTargetInfo {
  std::string id;
  std::string type;
  std::string title;
  std::string url;
  std::optional<std::string> web_socket_debugger_url;
  std::string description;

  friend bool operator==(const CdpTargetInfo&, const CdpTargetInfo&) = default;
};

struct CdpVersionInfo {
  std::string browser;
  std::string protocol_version;
  std::string user_agent;
  std::string v8_version;
  std::optional<std::string> web_socket_debugger_url;

  friend bool operator==(const CdpVersionInfo&, const CdpVersionInfo&) = default;
};

// The whole body is one JSON value (nesting limit 128), followed by white space at most.
json::ReadResult<std::vector<CdpTargetInfo>> read_target_list(std::string_view body);
json::ReadResult<CdpVersionInfo> read_version_info(std::string_view body);

}  // namespace vistrel::cdp
