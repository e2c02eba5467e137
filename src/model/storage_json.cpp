/*
 * Converts the storage section, its items and their kinds to and from JSON. The section functions
 * pass the item functions to shared helpers for counted lists; an item is written key by key and
 * read through a record spec whose field index read_item_field maps to a member. Kinds are written
 * with storage_kind_name but read through a table kept here, so the two must agree for written
 * items to be readable.
 */
#include "model/storage_json.hpp"

#include <array>

#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// Paired with KIND_VALUES by index: position 2 ties "cookie" to StorageKind::cookie. A new kind
// needs the same position in both arrays.
constexpr std::array<std::string_view, 8> KIND_NAMES{
    "local_storage", "session_storage", "cookie", "indexed_db", "cache_storage",
    "file",          "sqlite_table",    "env",
};
constexpr std::array KIND_VALUES{
    StorageKind::local_storage, StorageKind::session_storage,
    StorageKind::cookie,        StorageKind::indexed_db,
    StorageKind::cache_storage, StorageKind::file,
    StorageKind::sqlite_table,  StorageKind::env,
};

constexpr auto SECTION_FIELDS = fields::counted_section_fields("items");
constexpr json::RecordSpec SECTION_SPEC{"StorageSection", SECTION_FIELDS};

// The enumerators are indexes into ITEM_FIELDS, so a field added or moved in one list must be
// added or moved in the other.
enum class ItemField : std::size_t { kind, scope, key, value, flags };
constexpr json::FieldSpec ITEM_FIELDS[] = {
    {"kind", true}, {"scope"}, {"key", true}, {"value", true}, {"flags"},
};
constexpr json::RecordSpec ITEM_SPEC{"StorageItem", ITEM_FIELDS};

json::Status read_item_field(StorageItem& item, std::size_t field, json::Reader& in) {
  switch (static_cast<ItemField>(field)) {
    case ItemField::kind:
      return json::assign(read_storage_kind(in), item.kind);
    case ItemField::scope:
      return json::assign(in.read_optional_string(), item.scope);
    case ItemField::key:
      return json::assign(in.read_string(), item.key);
    case ItemField::value:
      return json::assign(in.read_string(), item.value);
    case ItemField::flags:
      return json::assign(in.read_string_list(), item.flags);
  }
  // Each enumerator returns above, so only an index that names no field gets here, and no input is
  // consumed for it.
  return {};
}

}  // namespace

void storage_section_serialize_pretty(const StorageSection& section, json::Writer& writer) {
  fields::write_counted_section(writer, section, "items", section.items,
                                storage_item_serialize_pretty);
}

void storage_item_serialize_pretty(const StorageItem& item, json::Writer& writer) {
  // The keys are spelled both here and in ITEM_FIELDS, in the same order; one renamed in a single
  // place would no longer be read back.
  writer.begin_object();
  writer.key("kind");
  storage_kind_serialize_pretty(item.kind, writer);
  fields::write_optional(writer, "scope", item.scope);
  fields::write_string(writer, "key", item.key);
  fields::write_string(writer, "value", item.value);
  fields::write_nonempty_string_list(writer, "flags", item.flags);
  writer.end_object();
}

void storage_kind_serialize_pretty(StorageKind kind, json::Writer& writer) {
  writer.string(storage_kind_name(kind));
}

json::ReadResult<StorageSection> read_storage_section(json::Reader& reader) {
  // The member pointer tells the shared helper which list to fill, so it need not know the section
  // type's own name for it.
  return fields::read_counted_section(reader, SECTION_SPEC, &StorageSection::items,
                                      read_storage_item_list);
}

json::ReadResult<std::vector<StorageItem>> read_storage_item_list(json::Reader& reader) {
  return json::read_list(reader, read_storage_item);
}

json::ReadResult<StorageItem> read_storage_item(json::Reader& reader) {
  return fields::read_record<StorageItem>(reader, ITEM_SPEC, read_item_field);
}

json::ReadResult<StorageKind> read_storage_kind(json::Reader& reader) {
  return fields::read_enum(reader, KIND_NAMES, KIND_VALUES);
}

}  // namespace vistrel::model
