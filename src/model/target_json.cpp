/*
 * Converts a snapshot's head and its target kind to and from JSON. Writing puts out the label and
 * the kind unconditionally and hands the other fields to helpers for optional values, apart from
 * the viewport, which becomes an array of two numbers. Reading runs through one record spec, and
 * read_target_field maps each field index to a member. Kinds are written with target_kind_fmt and
 * read through a name table.
 */
#include "model/target_json.hpp"

#include <array>

#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// Names and values are paired by index, and positions 2 and 3 both lead to cdp_native, hence five
// names for four values. A head read with "hybrid" is therefore written back with "cdp+native".
constexpr std::array<std::string_view, 5> TARGET_KIND_READ_NAMES{"cdp", "native", "cdp+native",
                                                                 "hybrid", "mock"};
constexpr std::array TARGET_KIND_READ_VALUES{TargetKind::cdp, TargetKind::native,
                                             TargetKind::cdp_native, TargetKind::cdp_native,
                                             TargetKind::mock};

// Each enumerator's position is the index of its entry in TARGET_FIELDS; a change to one list
// alone would send values to the wrong members.
enum class TargetField : std::size_t {
  label,
  kind,
  pid,
  exe,
  url,
  title,
  viewport,
  focus_ref,
  memory_bytes,
  extra
};
constexpr json::FieldSpec TARGET_FIELDS[] = {
    {"label", true}, {"kind"},     {"pid"},       {"exe"},          {"url"},
    {"title"},       {"viewport"}, {"focus_ref"}, {"memory_bytes"}, {"extra"},
};
constexpr json::RecordSpec TARGET_SPEC{"TargetMeta", TARGET_FIELDS};

// Reads the two numbers of a viewport, telling them apart by whether one has been read before:
// [800, 600] sets first to 800, then second to 600.
json::ReadResult<std::pair<std::uint32_t, std::uint32_t>> read_viewport(json::Reader& reader) {
  std::pair<std::uint32_t, std::uint32_t> size;
  bool width_read = false;
  auto status = reader.read_tuple(2, [&](json::Reader& in) {
    auto number = in.read_u32();
    // The number's error leaves through the tuple's status, and the half-filled pair is then not
    // returned.
    if (!number) return json::Status(base::fail(std::move(number).error()));
    (width_read ? size.second : size.first) = *number;
    width_read = true;
    return json::Status();
  });
  if (!status) return base::fail(std::move(status).error());
  return size;
}

json::Status read_target_field(TargetMeta& target, std::size_t field, json::Reader& in) {
  switch (static_cast<TargetField>(field)) {
    case TargetField::label:
      return json::assign(in.read_string(), target.label);
    case TargetField::kind:
      return json::assign(read_target_kind(in), target.kind);
    case TargetField::pid:
      // The process id is limited to 32 bits, while memory_bytes below is read with 64.
      return fields::read_optional_into(in, target.pid, &json::Reader::read_u32);
    case TargetField::exe:
      return json::assign(in.read_optional_string(), target.exe);
    case TargetField::url:
      return json::assign(in.read_optional_string(), target.url);
    case TargetField::title:
      return json::assign(in.read_optional_string(), target.title);
    case TargetField::viewport:
      // read_viewport itself insists on two numbers; the wrapper is what lets the field have no
      // value.
      return json::assign(json::read_optional(in, read_viewport), target.viewport);
    case TargetField::focus_ref:
      return json::assign(in.read_optional_string(), target.focus_ref);
    case TargetField::memory_bytes:
      return json::assign(in.read_optional_u64(), target.memory_bytes);
    case TargetField::extra:
      return json::assign(in.read_string_map(), target.extra);
  }
  // Reached only for an index without an enumerator; the target stays as it is.
  return {};
}

}  // namespace

void target_meta_serialize_pretty(const TargetMeta& target, json::Writer& writer) {
  writer.begin_object();
  fields::write_string(writer, "label", target.label);
  writer.key("kind");
  target_kind_serialize(target.kind, writer);
  fields::write_optional(writer, "pid", target.pid);
  fields::write_optional(writer, "exe", target.exe);
  fields::write_optional(writer, "url", target.url);
  fields::write_optional(writer, "title", target.title);
  // Without a viewport the key is left out; with one, the numbers go out in the order in which
  // read_viewport takes them.
  if (target.viewport) {
    writer.key("viewport");
    writer.begin_array();
    writer.unsigned_integer(target.viewport->first);
    writer.unsigned_integer(target.viewport->second);
    writer.end_array();
  }
  fields::write_optional(writer, "focus_ref", target.focus_ref);
  fields::write_optional(writer, "memory_bytes", target.memory_bytes);
  fields::write_nonempty_text_map(writer, "extra", target.extra);
  writer.end_object();
}

json::ReadResult<TargetMeta> read_target_meta(json::Reader& reader) {
  return fields::read_record<TargetMeta>(reader, TARGET_SPEC, read_target_field);
}

void target_kind_serialize(TargetKind kind, json::Writer& writer) {
  writer.string(target_kind_fmt(kind));
}

// Takes its text from the same function as target_kind_serialize, so a kind reads the same in a
// value and in written output.
json::Value target_kind_to_value(TargetKind kind) { return json::Value(target_kind_fmt(kind)); }

json::ReadResult<TargetKind> read_target_kind(json::Reader& reader) {
  return fields::read_enum(reader, TARGET_KIND_READ_NAMES, TARGET_KIND_READ_VALUES);
}

}  // namespace vistrel::model
