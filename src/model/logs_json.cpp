/*
 * Converts the logs section, its entries and their levels to JSON and back. Writing goes from the
 * section through the shared counted-section frame to each entry; reading goes down the same way,
 * from section to list to entry to level. The reading side is driven by tables: a name's position
 * in its field table is the index the fill code receives, so a table and the code that switches on
 * its index have to change together.
 */
#include "model/logs_json.hpp"

#include <array>

#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// Position i pairs with position i of LEVEL_VALUES: "warn" is found at index 1, which selects
// LogLevel::warn. Reordering one array alone would silently swap levels.
constexpr std::array<std::string_view, 4> LEVEL_NAMES{"error", "warn", "info", "debug"};
constexpr std::array LEVEL_VALUES{LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug};

// The key has to equal the one logs_section_serialize_pretty passes, or written sections could not
// be read back.
constexpr auto SECTION_FIELDS = fields::counted_section_fields("entries");
constexpr json::RecordSpec SECTION_SPEC{"LogsSection", SECTION_FIELDS};

// Each enumerator's value is the position of the same field in ENTRY_FIELDS, so "source" arrives
// as index 2.
enum class EntryField : std::size_t { timestamp, level, source, message, location };
constexpr json::FieldSpec ENTRY_FIELDS[] = {
    {"timestamp"}, {"level", true}, {"source", true}, {"message", true}, {"location"},
};
constexpr json::RecordSpec ENTRY_SPEC{"LogEntry", ENTRY_FIELDS};

json::Status read_entry_field(LogEntry& entry, std::size_t field, json::Reader& in) {
  switch (static_cast<EntryField>(field)) {
    case EntryField::timestamp:
      return json::assign(in.read_optional_string(), entry.timestamp);
    case EntryField::level:
      return json::assign(read_log_level(in), entry.level);
    case EntryField::source:
      return json::assign(in.read_string(), entry.source);
    case EntryField::message:
      return json::assign(in.read_string(), entry.message);
    case EntryField::location:
      return json::assign(in.read_optional_string(), entry.location);
  }
  return {};
}

}  // namespace

void logs_section_serialize_pretty(const LogsSection& section, json::Writer& writer) {
  fields::write_counted_section(writer, section, "entries", section.entries,
                                log_entry_serialize_pretty);
}

void log_entry_serialize_pretty(const LogEntry& entry, json::Writer& writer) {
  writer.begin_object();
  // An absent timestamp drops the key, while a present but empty one is still written as "".
  fields::write_optional(writer, "timestamp", entry.timestamp);
  fields::write_string(writer, "level", log_level_name(entry.level));
  fields::write_string(writer, "source", entry.source);
  fields::write_string(writer, "message", entry.message);
  fields::write_optional(writer, "location", entry.location);
  writer.end_object();
}

json::ReadResult<LogsSection> read_logs_section(json::Reader& reader) {
  return fields::read_counted_section(reader, SECTION_SPEC, &LogsSection::entries,
                                      read_log_entry_list);
}

json::ReadResult<std::vector<LogEntry>> read_log_entry_list(json::Reader& reader) {
  return json::read_list(reader, read_log_entry);
}

json::ReadResult<LogEntry> read_log_entry(json::Reader& reader) {
  return fields::read_record<LogEntry>(reader, ENTRY_SPEC, read_entry_field);
}

json::ReadResult<LogLevel> read_log_level(json::Reader& reader) {
  return fields::read_enum(reader, LEVEL_NAMES, LEVEL_VALUES);
}

}  // namespace vistrel::model
