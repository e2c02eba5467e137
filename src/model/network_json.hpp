#pragma once

// The JSON form of the network section, its requests and its socket entries.

#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model {

// Writers put the record at the writer's position, in the writer's layout.
void network_section_serialize_pretty(const NetworkSection& section, json::Writer& writer);
void net_request_serialize_pretty(const NetRequest& request, json::Writer& writer);
void socket_entry_serialize_pretty(const SocketEntry& socket, json::Writer& writer);

// Readers take the object or the array form; nothing of a failed read survives.
json::ReadResult<NetworkSection> read_network_section(json::Reader& reader);
json::ReadResult<std::vector<NetRequest>> read_net_request_list(json::Reader& reader);
json::ReadResult<NetRequest> read_net_request(json::Reader& reader);
json::ReadResult<std::vector<SocketEntry>> read_socket_entry_list(json::Reader& reader);
json::ReadResult<SocketEntry> read_socket_entry(json::Reader& reader);

}  // namespace vistrel::model
