#pragma once

// The member writers and the record-reading frame that every record of the snapshot shares.
// Internal to the model's JSON files.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "model/snapshot.hpp"

namespace vistrel::model::json_fields {

inline void write_string(json::Writer& writer, std::string_view key, std::string_view text) {
  writer.key(key);
  writer.string(text);
}

inline void write_bool(json::Writer& writer, std::string_view key, bool flag) {
  writer.key(key);
  writer.boolean(flag);
}

template <class Unsigned>
requires std::is_unsigned_v<Unsigned>
void write_unsigned(json::Writer& writer, std::string_view key, Unsigned number) {
  writer.key(key);
  writer.unsigned_integer(number);
}

// Absent values leave the key out.
inline void write_optional(json::Writer& writer, std::string_view key,
                           const std::optional<std::string>& text) {
  if (text) write_string(writer, key, *text);
}

template <class Unsigned>
requires std::is_unsigned_v<Unsigned>
void write_optional(json::Writer& writer, std::string_view key,
                    const std::optional<Unsigned>& number) {
  if (number) write_unsigned(writer, key, *number);
}

inline void write_string_list(json::Writer& writer, std::string_view key,
                              const std::vector<std::string>& texts) {
  writer.key(key);
  writer.begin_array();
  for (const auto& text : texts) writer.string(text);
  writer.end_array();
}

inline void write_nonempty_string_list(json::Writer& writer, std::string_view key,
                                       const std::vector<std::string>& texts) {
  if (!texts.empty()) write_string_list(writer, key, texts);
}

// Maps are written in ascending byte order of their keys, which std::map already keeps.
inline void write_nonempty_text_map(json::Writer& writer, std::string_view key,
                                    const TextMap& map) {
  if (map.empty()) return;
  writer.key(key);
  writer.begin_object();
  for (const auto& [name, text] : map) write_string(writer, name, text);
  writer.end_object();
}

// Every list of records: the key, then each element written by write_fn.
template <class T, class WriteFn>
void write_list(json::Writer& writer, std::string_view key, const std::vector<T>& list,
                WriteFn&& write_fn) {
  writer.key(key);
  writer.begin_array();
  for (const auto& element : list) write_fn(element, writer);
  writer.end_array();
}

// Reads a record of type T from either form: fill(record, field index, reader) reads the value
// of one field into the record. Nothing of a failed read survives.
template <class T, class FillFn>
json::ReadResult<T> read_record(json::Reader& reader, const json::RecordSpec& record_spec,
                                FillFn&& fill) {
  T record;
  auto status = reader.read_record(
      record_spec, [&](std::size_t field, json::Reader& in) { return fill(record, field, in); });
  if (!status) return base::fail(std::move(status).error());
  return record;
}

// A section total: null or a whole number that fits the machine word.
inline json::ReadResult<std::optional<std::uint64_t>> read_total(json::Reader& reader) {
  auto total = json::read_optional(reader, [](json::Reader& in) { return in.read_usize(); });
  if (!total) return base::fail(std::move(total).error());
  if (!*total) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(**total));
}

// The sections that hold a counted list (UI nodes, log entries, storage items): the list under
// its own key, the total the source reported and whether the list was cut.
inline constexpr std::array<json::FieldSpec, 3> counted_section_fields(std::string_view list_key) {
  return {{{list_key}, {"total_count"}, {"truncated"}}};
}

template <class Section, class T, class WriteFn>
void write_counted_section(json::Writer& writer, const Section& section, std::string_view list_key,
                           const std::vector<T>& list, WriteFn&& write_fn) {
  writer.begin_object();
  write_list(writer, list_key, list, write_fn);
  write_optional(writer, "total_count", section.total_count);
  write_bool(writer, "truncated", section.truncated);
  writer.end_object();
}

// The record holds the fields of counted_section_fields; read_list reads the list into
// section.*list.
template <class Section, class T, class ReadListFn>
json::ReadResult<Section> read_counted_section(json::Reader& reader,
                                               const json::RecordSpec& record_spec,
                                               std::vector<T> Section::*list,
                                               ReadListFn&& read_list) {
  return read_record<Section>(
      reader, record_spec,
      [&](Section& section, std::size_t field, json::Reader& in) -> json::Status {
        switch (field) {
          case 0:
            return json::assign(read_list(in), section.*list);
          case 1:
            return json::assign(read_total(in), section.total_count);
          default:
            return json::assign(in.read_bool(), section.truncated);
        }
      });
}

template <class T>
json::Status read_optional_into(json::Reader& reader, std::optional<T>& target,
                                json::ReadResult<T> (json::Reader::*read_fn)()) {
  return json::assign(
      json::read_optional(reader, [read_fn](json::Reader& in) { return (in.*read_fn)(); }), target);
}

// A unit enum read by its names; names[i] stands for values[i].
template <class Enum, std::size_t N>
json::ReadResult<Enum> read_enum(json::Reader& reader, const std::array<std::string_view, N>& names,
                                 const std::array<Enum, N>& values) {
  auto index = reader.read_unit_enum(names);
  if (!index) return base::fail(std::move(index).error());
  return values[*index];
}

}  // namespace vistrel::model::json_fields
