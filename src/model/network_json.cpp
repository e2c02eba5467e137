/*
 * Maps the network section, with its requests and sockets, to JSON and back. The section's fill
 * function calls the list readers, those call the record readers, and each record reader hands its
 * spec and its own fill function to the shared read_record. A name's position in a field table is
 * the index the fill function casts to its enum, so enum, table and switch have to agree. The
 * writers don't use the tables but spell the keys as literals, so renaming a field means changing
 * both places.
 */
#include "model/network_json.hpp"

#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// The values count from 0 in the order of SECTION_FIELDS: "total_requests" is the third name
// there, arrives as index 2 and selects total_requests. A field inserted in only one of the two
// would shift every later value into the wrong member.
enum class SectionField : std::size_t {
  requests,
  sockets,
  total_requests,
  total_sockets,
  truncated
};
constexpr json::FieldSpec SECTION_FIELDS[] = {
    {"requests"}, {"sockets"}, {"total_requests"}, {"total_sockets"}, {"truncated"},
};
constexpr json::RecordSpec SECTION_SPEC{"NetworkSection", SECTION_FIELDS};

// Follows REQUEST_FIELDS position by position, from method at 0 to body_preview at 8.
enum class RequestField : std::size_t {
  method,
  url,
  status,
  duration_ms,
  bytes,
  failed,
  error,
  headers,
  body_preview
};
constexpr json::FieldSpec REQUEST_FIELDS[] = {
    {"method", true}, {"url", true}, {"status"},  {"duration_ms"},  {"bytes"},
    {"failed"},       {"error"},     {"headers"}, {"body_preview"},
};
constexpr json::RecordSpec REQUEST_SPEC{"NetRequest", REQUEST_FIELDS};

enum class SocketField : std::size_t { proto, state, local, remote, pid };
constexpr json::FieldSpec SOCKET_FIELDS[] = {
    {"proto", true}, {"state", true}, {"local", true}, {"remote"}, {"pid", true},
};
constexpr json::RecordSpec SOCKET_SPEC{"SocketEntry", SOCKET_FIELDS};

// Stores one value per call. The member's type decides which reader method is used, and the
// returned status carries a failed read up to read_record, which then discards the partly filled
// request.
json::Status read_request_field(NetRequest& request, std::size_t field, json::Reader& in) {
  switch (static_cast<RequestField>(field)) {
    case RequestField::method:
      return json::assign(in.read_string(), request.method);
    case RequestField::url:
      return json::assign(in.read_string(), request.url);
    case RequestField::status:
      // Passes the 16-bit reader as a member pointer, so read_optional_into can wrap it for the
      // optional member.
      return fields::read_optional_into(in, request.status, &json::Reader::read_u16);
    case RequestField::duration_ms:
      return json::assign(in.read_optional_u64(), request.duration_ms);
    case RequestField::bytes:
      return json::assign(in.read_optional_u64(), request.bytes);
    case RequestField::failed:
      return json::assign(in.read_bool(), request.failed);
    case RequestField::error:
      return json::assign(in.read_optional_string(), request.error);
    case RequestField::headers:
      return json::assign(in.read_string_map(), request.headers);
    case RequestField::body_preview:
      return json::assign(in.read_optional_string(), request.body_preview);
  }
  return {};
}

json::Status read_socket_field(SocketEntry& socket, std::size_t field, json::Reader& in) {
  switch (static_cast<SocketField>(field)) {
    case SocketField::proto:
      return json::assign(in.read_string(), socket.proto);
    case SocketField::state:
      return json::assign(in.read_string(), socket.state);
    case SocketField::local:
      return json::assign(in.read_string(), socket.local);
    case SocketField::remote:
      return json::assign(in.read_optional_string(), socket.remote);
    case SocketField::pid:
      return json::assign(in.read_u32(), socket.pid);
  }
  return {};
}

// The two list fields lead back into the public list readers, which is how a whole section is read
// by one call of read_network_section.
json::Status read_section_field(NetworkSection& section, std::size_t field, json::Reader& in) {
  switch (static_cast<SectionField>(field)) {
    case SectionField::requests:
      return json::assign(read_net_request_list(in), section.requests);
    case SectionField::sockets:
      return json::assign(read_socket_entry_list(in), section.sockets);
    case SectionField::total_requests:
      // read_total reads a number of machine-word size and widens it to 64 bits; null leaves the
      // total absent.
      return json::assign(fields::read_total(in), section.total_requests);
    case SectionField::total_sockets:
      return json::assign(fields::read_total(in), section.total_sockets);
    case SectionField::truncated:
      return json::assign(in.read_bool(), section.truncated);
  }
  return {};
}

}  // namespace

// The section has two lists with a total each, while write_counted_section handles one list and
// one total, so the frame is written out here. Both lists are written even when empty, as []; the
// totals appear only when present.
void network_section_serialize_pretty(const NetworkSection& section, json::Writer& writer) {
  writer.begin_object();
  fields::write_list(writer, "requests", section.requests, net_request_serialize_pretty);
  fields::write_list(writer, "sockets", section.sockets, socket_entry_serialize_pretty);
  fields::write_optional(writer, "total_requests", section.total_requests);
  fields::write_optional(writer, "total_sockets", section.total_sockets);
  fields::write_bool(writer, "truncated", section.truncated);
  writer.end_object();
}

void net_request_serialize_pretty(const NetRequest& request, json::Writer& writer) {
  writer.begin_object();
  fields::write_string(writer, "method", request.method);
  fields::write_string(writer, "url", request.url);
  // The optional fields are tested for presence, not for zero: a duration of 0 is written as 0,
  // and only an absent one loses its key.
  fields::write_optional(writer, "status", request.status);
  fields::write_optional(writer, "duration_ms", request.duration_ms);
  fields::write_optional(writer, "bytes", request.bytes);
  // Written for successful requests too, as false.
  fields::write_bool(writer, "failed", request.failed);
  fields::write_optional(writer, "error", request.error);
  // An empty map leaves the key out, so a request without headers and one with an empty header map
  // look the same in the output.
  fields::write_nonempty_text_map(writer, "headers", request.headers);
  fields::write_optional(writer, "body_preview", request.body_preview);
  writer.end_object();
}

void socket_entry_serialize_pretty(const SocketEntry& socket, json::Writer& writer) {
  writer.begin_object();
  fields::write_string(writer, "proto", socket.proto);
  fields::write_string(writer, "state", socket.state);
  fields::write_string(writer, "local", socket.local);
  fields::write_optional(writer, "remote", socket.remote);
  // A plain number rather than an optional, so a pid of 0 is written as well.
  fields::write_unsigned(writer, "pid", socket.pid);
  writer.end_object();
}

json::ReadResult<NetworkSection> read_network_section(json::Reader& reader) {
  return fields::read_record<NetworkSection>(reader, SECTION_SPEC, read_section_field);
}

json::ReadResult<std::vector<NetRequest>> read_net_request_list(json::Reader& reader) {
  return json::read_list(reader, read_net_request);
}

json::ReadResult<NetRequest> read_net_request(json::Reader& reader) {
  return fields::read_record<NetRequest>(reader, REQUEST_SPEC, read_request_field);
}

json::ReadResult<std::vector<SocketEntry>> read_socket_entry_list(json::Reader& reader) {
  return json::read_list(reader, read_socket_entry);
}

json::ReadResult<SocketEntry> read_socket_entry(json::Reader& reader) {
  return fields::read_record<SocketEntry>(reader, SOCKET_SPEC, read_socket_field);
}

}  // namespace vistrel::model
