/*
 * Turns a snapshot into its JSON document and back. Both string-returning writers go through
 * `serialize`, which sets up a `json::Writer` with the chosen layout and calls the overload that
 * writes the members; that one hands the target and each section to its own serializer. In the
 * other direction `parse_snapshot_json` has `read_snapshot` run on a depth-limited reader, and
 * `read_record` combines the field table with `read_snapshot_field`, which stores one value per
 * call.
 */
#include "model/snapshot_json.hpp"

#include "model/json_fields.hpp"
#include "model/logs_json.hpp"
#include "model/network_json.hpp"
#include "model/storage_json.hpp"
#include "model/target_json.hpp"
#include "model/ui_json.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// The values are indexes into `SNAPSHOT_FIELDS`, so both lists must change together; a field
// inserted in just one would send later values to the wrong member.
enum class SnapshotField : std::size_t {
  schema_version,
  captured_at,
  target,
  ui,
  logs,
  network,
  storage,
  warnings,
  redacted
};
// `true` marks a field the document must have; the others keep the defaults of `Snapshot` when
// absent. The order also fixes the positions in the array form.
constexpr json::FieldSpec SNAPSHOT_FIELDS[] = {
    {"schema_version", true},
    {"captured_at", true},
    {"target", true},
    {"ui"},
    {"logs"},
    {"network"},
    {"storage"},
    {"warnings"},
    {"redacted"},
};
constexpr json::RecordSpec SNAPSHOT_SPEC{"Snapshot", SNAPSHOT_FIELDS};

// Large enough for a small document without regrowing.
constexpr std::size_t INITIAL_CAPACITY = 128;

json::Status read_snapshot_field(Snapshot& snapshot, std::size_t field, json::Reader& in) {
  switch (static_cast<SnapshotField>(field)) {
    case SnapshotField::schema_version:
      return json::assign(in.read_u32(), snapshot.schema_version);
    case SnapshotField::captured_at:
      return json::assign(in.read_string(), snapshot.captured_at);
    case SnapshotField::target:
      return json::assign(read_target_meta(in), snapshot.target);
    case SnapshotField::ui:
      return json::assign(read_ui_section(in), snapshot.ui);
    case SnapshotField::logs:
      return json::assign(read_logs_section(in), snapshot.logs);
    case SnapshotField::network:
      return json::assign(read_network_section(in), snapshot.network);
    case SnapshotField::storage:
      return json::assign(read_storage_section(in), snapshot.storage);
    case SnapshotField::warnings:
      return json::assign(in.read_string_list(), snapshot.warnings);
    case SnapshotField::redacted:
      return json::assign(in.read_bool(), snapshot.redacted);
  }
  return {};
}

std::string serialize(const Snapshot& snapshot, json::Writer::Layout layout) {
  std::string out;
  out.reserve(INITIAL_CAPACITY);
  json::Writer writer(out, layout);
  // Despite its name, this overload follows the writer's layout, so the compact text comes from
  // here as well and both layouts have the same members in the same order.
  snapshot_serialize_pretty(snapshot, writer);
  return out;
}

}  // namespace

void snapshot_serialize_pretty(const Snapshot& snapshot, json::Writer& writer) {
  writer.begin_object();
  fields::write_unsigned(writer, "schema_version", snapshot.schema_version);
  fields::write_string(writer, "captured_at", snapshot.captured_at);
  writer.key("target");
  target_meta_serialize_pretty(snapshot.target, writer);
  writer.key("ui");
  ui_section_serialize_pretty(snapshot.ui, writer);
  writer.key("logs");
  logs_section_serialize_pretty(snapshot.logs, writer);
  writer.key("network");
  network_section_serialize_pretty(snapshot.network, writer);
  writer.key("storage");
  storage_section_serialize_pretty(snapshot.storage, writer);
  // Left out when there are no warnings, unlike `redacted` and the four sections, which are
  // written even when empty or at their defaults.
  fields::write_nonempty_string_list(writer, "warnings", snapshot.warnings);
  fields::write_bool(writer, "redacted", snapshot.redacted);
  writer.end_object();
}

std::string snapshot_serialize_pretty(const Snapshot& snapshot) {
  return serialize(snapshot, json::Writer::Layout::pretty);
}

std::string snapshot_serialize_compact(const Snapshot& snapshot) {
  return serialize(snapshot, json::Writer::Layout::compact);
}

json::ReadResult<Snapshot> parse_snapshot_json(std::string_view bytes) {
  // The depth limit belongs to the reader built here; a caller of `read_snapshot` brings a reader
  // with its own options.
  return json::parse_document(bytes, json::ReaderOptions{.depth_limit = SNAPSHOT_DEPTH_LIMIT},
                              read_snapshot);
}

json::ReadResult<Snapshot> read_snapshot(json::Reader& reader) {
  return fields::read_record<Snapshot>(reader, SNAPSHOT_SPEC, read_snapshot_field);
}

}  // namespace vistrel::model
