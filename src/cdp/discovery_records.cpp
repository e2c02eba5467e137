/*
 * Reads the JSON replies of a debugging port into plain records. Each reader hands a field table
 * and a callback to read_record, and the callback uses the field's index to pick the member to
 * fill; the public functions apply these readers to a whole body.
 */
#include "cdp/discovery_records.hpp"

#include <array>

namespace vistrel::cdp {

namespace {

using json::Reader;
using json::Status;

// The order is tied to the indexes in read_target: the four plain texts first, then the optional
// URL at 4 and the description at 5.
constexpr std::array<json::FieldSpec, 6> TARGET_FIELDS{{
    {"id"},
    {"type"},
    {"title"},
    {"url"},
    {"webSocketDebuggerUrl"},
    {"description"},
}};

// As above, the first four entries must match the pointer array in read_version; the URL is last.
constexpr std::array<json::FieldSpec, 5> VERSION_FIELDS{{
    {"Browser"},
    {"Protocol-Version"},
    {"User-Agent"},
    {"V8-Version"},
    {"webSocketDebuggerUrl"},
}};

json::ReadResult<CdpTargetInfo> read_target(Reader& reader) {
  CdpTargetInfo target;
  // Indexed by field position, so "title" at index 2 lands in target.title.
  std::string* texts[] = {&target.id, &target.type, &target.title, &target.url};
  auto status = reader.read_record(
      {"CdpTargetInfo", TARGET_FIELDS}, [&](std::size_t index, Reader& field) -> Status {
        if (index < 4) return json::assign(field.read_string(), *texts[index]);
        if (index == 4)
          return json::assign(field.read_optional_string(), target.web_socket_debugger_url);
        return json::assign(field.read_string(), target.description);
      });
  if (!status) return base::fail(std::move(status).error());
  return target;
}

json::ReadResult<CdpVersionInfo> read_version(Reader& reader) {
  CdpVersionInfo version;
  std::string* texts[] = {&version.browser, &version.protocol_version, &version.user_agent,
                          &version.v8_version};
  auto status = reader.read_record(
      {"CdpVersionInfo", VERSION_FIELDS}, [&](std::size_t index, Reader& field) -> Status {
        if (index < 4) return json::assign(field.read_string(), *texts[index]);
        // Only index 4 gets here.
        return json::assign(field.read_optional_string(), version.web_socket_debugger_url);
      });
  if (!status) return base::fail(std::move(status).error());
  return version;
}

}  // namespace

json::ReadResult<std::vector<CdpTargetInfo>> read_target_list(std::string_view body) {
  return json::parse_document(body, {},
                              [](Reader& reader) { return json::read_list(reader, read_target); });
}

json::ReadResult<CdpVersionInfo> read_version_info(std::string_view body) {
  return json::parse_document(body, {}, read_version);
}

}  // namespace vistrel::cdp
