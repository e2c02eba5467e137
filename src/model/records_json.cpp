/*
 * Turns the output records into JSON at two levels: functions that put one record into a given
 * writer, and functions that create a string with a pretty writer and return a whole document. The
 * document functions call the record functions, so the keys and their order are decided in one
 * place. History entries are the only records with a failure result, because their paths must
 * first be converted to UTF-8.
 */
#include "model/records_json.hpp"

#include "base/path_text.hpp"
#include "base/time.hpp"
#include "model/json_fields.hpp"

namespace vistrel::model {
namespace {

namespace fields = json_fields;

// The UTF-8 forms of an entry's paths, held until both conversions have succeeded.
struct PathTexts {
  std::string json_path;
  std::optional<std::string> txt_path;
};

// Converts both paths ahead of any output, so that history_entry_serialize can fail while the
// writer is still untouched. An entry without a txt_path succeeds with that text absent.
base::Result<PathTexts, std::string> path_texts(const HistoryEntry& entry) {
  auto invalid = [] { return base::fail(std::string(INVALID_PATH_TEXT)); };
  PathTexts texts;
  auto json_path = base::path_to_utf8_checked(entry.json_path);
  if (!json_path) return invalid();
  texts.json_path = std::move(*json_path);
  if (entry.txt_path) {
    texts.txt_path = base::path_to_utf8_checked(*entry.txt_path);
    // A failed conversion leaves the optional empty, which is also how an entry without a text
    // file looks. Without this check a bad path would just lose its key instead of failing.
    if (!texts.txt_path) return invalid();
  }
  return texts;
}

void write_diff_lines(json::Writer& writer, std::string_view key,
                      const std::vector<DiffLine>& lines) {
  if (!lines.empty()) fields::write_list(writer, key, lines, diff_line_serialize);
}

// For documents whose writing cannot report failure; whatever write_fn returns is ignored. The
// writer fills out, so the string is declared first and outlives it.
template <class WriteFn>
std::string pretty_document(WriteFn&& write_fn) {
  std::string out;
  json::Writer writer(out, json::Writer::Layout::pretty);
  write_fn(writer);
  return out;
}

}  // namespace

void target_entry_serialize(const TargetEntry& entry, json::Writer& writer) {
  writer.begin_object();
  fields::write_string(writer, "id", entry.id);
  writer.key("kind");
  target_kind_serialize(entry.kind, writer);
  fields::write_string(writer, "title", entry.title);
  fields::write_string(writer, "detail", entry.detail);
  fields::write_optional(writer, "pid", entry.pid);
  fields::write_optional(writer, "cdp_endpoint", entry.cdp_endpoint);
  writer.end_object();
}

void diff_kind_serialize(DiffKind kind, json::Writer& writer) {
  writer.string(diff_kind_name(kind));
}

void diff_line_serialize(const DiffLine& line, json::Writer& writer) {
  writer.begin_object();
  writer.key("kind");
  diff_kind_serialize(line.kind, writer);
  fields::write_string(writer, "text", line.text);
  writer.end_object();
}

void snapshot_diff_serialize(const SnapshotDiff& diff, json::Writer& writer) {
  writer.begin_object();
  write_diff_lines(writer, "meta", diff.meta);
  write_diff_lines(writer, "ui", diff.ui);
  write_diff_lines(writer, "logs", diff.logs);
  write_diff_lines(writer, "network", diff.network);
  write_diff_lines(writer, "storage", diff.storage);
  writer.end_object();
}

base::Result<void, std::string> history_entry_serialize(const HistoryEntry& entry,
                                                        json::Writer& writer) {
  // Has to stay before begin_object: a failure after it would leave a half-written object in the
  // caller's document.
  auto paths = path_texts(entry);
  if (!paths) return base::fail(std::move(paths).error());
  writer.begin_object();
  fields::write_string(writer, "id", entry.id);
  fields::write_string(writer, "slug", entry.slug);
  fields::write_string(writer, "captured_at", history_time_text(entry.captured_at));
  fields::write_string(writer, "json_path", paths->json_path);
  fields::write_optional(writer, "txt_path", paths->txt_path);
  fields::write_unsigned(writer, "size_bytes", entry.size_bytes);
  fields::write_optional(writer, "target_label", entry.target_label);
  if (entry.target_kind) {
    writer.key("target_kind");
    target_kind_serialize(*entry.target_kind, writer);
  }
  writer.end_object();
  return {};
}

void gc_report_serialize(const GcReport& report, json::Writer& writer) {
  writer.begin_object();
  fields::write_unsigned(writer, "removed_snapshots", report.removed_snapshots);
  fields::write_unsigned(writer, "removed_files", report.removed_files);
  fields::write_unsigned(writer, "freed_bytes", report.freed_bytes);
  fields::write_unsigned(writer, "remaining_snapshots", report.remaining_snapshots);
  fields::write_unsigned(writer, "remaining_bytes", report.remaining_bytes);
  writer.end_object();
}

// Splits the time into whole seconds and a remainder from 0 to 999,999,999 nanoseconds. Rounding
// down matters before 1970: 1 ms before the epoch becomes second -1 plus 999,000,000 ns.
// Truncating toward zero would give second 0 and a negative remainder, which the cast to uint32_t
// would turn into a large wrong number.
std::string history_time_text(UtcNanos time) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds);
  return base::format_rfc3339(
      base::UtcTime{seconds.time_since_epoch().count(), static_cast<std::uint32_t>(nanos.count())});
}

std::string target_list_json(std::span<const TargetEntry> entries) {
  return pretty_document([&](json::Writer& writer) {
    writer.begin_array();
    for (const auto& entry : entries) target_entry_serialize(entry, writer);
    writer.end_array();
  });
}

std::string snapshot_diff_json(const SnapshotDiff& diff) {
  return pretty_document([&](json::Writer& writer) { snapshot_diff_serialize(diff, writer); });
}

// Runs its own writer instead of pretty_document because the loop must be able to stop with an
// error. Entries written before the bad one exist only in the local string, so the caller gets
// either the whole list or just the error.
base::Result<std::string, std::string> history_list_json(std::span<const HistoryEntry> entries) {
  std::string out;
  json::Writer writer(out, json::Writer::Layout::pretty);
  writer.begin_array();
  for (const auto& entry : entries) {
    if (auto written = history_entry_serialize(entry, writer); !written) {
      return base::fail(std::move(written).error());
    }
  }
  writer.end_array();
  return out;
}

std::string gc_report_json(const GcReport& report) {
  return pretty_document([&](json::Writer& writer) { gc_report_serialize(report, writer); });
}

}  // namespace vistrel::model
