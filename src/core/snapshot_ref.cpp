/*
 * Turns a snapshot reference into a loaded snapshot, or into an error value that says why it could
 * not. load_snapshot_ref settles on one file, and load_snapshot_file takes that file through the
 * denylist, a metadata check and a capped read before its content is parsed. JSON is tried first
 * and the text form is the fallback, and each form has a denylist check of its own before it is
 * returned. The functions share no state, so each call starts from the disk again.
 */
#include "core/snapshot_ref.hpp"

#include <fmt/format.h>

#include <array>

#include "base/fs.hpp"
#include "base/text.hpp"
#include "core/denylist.hpp"
#include "model/snapshot_json.hpp"

namespace vistrel::core {

// The two denied kinds are built with message left empty, so their text has to come from denial.
std::string SnapshotRefError::text() const {
  if (kind == Kind::Denied || kind == Kind::DeniedTextHeader) return denial.text();
  return message;
}

namespace {

SnapshotRefError usage(std::string message) {
  SnapshotRefError error;
  error.kind = SnapshotRefError::Kind::Usage;
  error.message = std::move(message);
  return error;
}

SnapshotRefError load_failure(std::string message) {
  SnapshotRefError error;
  error.message = std::move(message);
  return error;
}

SnapshotRefError denied(CollectError denial) {
  SnapshotRefError error;
  error.kind = SnapshotRefError::Kind::Denied;
  error.denial = std::move(denial);
  return error;
}

std::string shown(const base::Path& path) { return base::path_to_utf8_lossy(path); }

SnapshotRefError too_large(const base::Path& path) {
  return load_failure(fmt::format("snapshot `{}` exceeds maximum readable size of {} bytes",
                                  shown(path), MAX_SNAPSHOT_READ_BYTES));
}

SnapshotRefError read_failure(const base::Path& path, const base::OsError& os) {
  return load_failure(fmt::format("failed to read snapshot `{}`: {}", shown(path), os.text()));
}

// The header must follow any number of byte-order marks.
std::string_view after_byte_order_marks(std::string_view text) {
  // Near the end substr returns a piece shorter than three bytes, which cannot equal the mark, so
  // the loop also ends on empty text.
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
  return text;
}

std::string_view first_line(std::string_view text) {
  // Without a newline, find returns npos and the whole text is the line. Dropping the carriage
  // return makes "# vistrel a\r\n" and "# vistrel a\n" give the same line to the denylist.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Names the first invalid byte; the reader of the message needs where, not which rule.
std::string utf8_error_text(std::string_view bytes) {
  // Steps over whole sequences, so the offset stops where the bad one begins: "a\xC3\xA9\xFF" goes
  // 0, 1, 3 and reports 3.
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    auto decoded = base::decode_utf8(bytes, offset);
    if (!decoded.valid) break;
    offset += decoded.length;
  }
  return fmt::format("invalid utf-8 sequence starting at byte offset {}", offset);
}

SnapshotRefResult text_snapshot(const base::Path& path, std::string bytes) {
  if (!base::is_valid_utf8(bytes)) {
    return base::fail(load_failure(
        fmt::format("snapshot `{}` is not valid UTF-8: {}", shown(path), utf8_error_text(bytes))));
  }
  // body and line are views into bytes and must not be used once bytes is moved into the result
  // below. Marks are skipped for the checks only.
  std::string_view body = after_byte_order_marks(bytes);
  if (body.substr(0, SNAPSHOT_TEXT_HEADER.size()) != SNAPSHOT_TEXT_HEADER) {
    return base::fail(load_failure(fmt::format(
        "`{}` is not a valid vistrel snapshot (expected Snapshot JSON or `# vistrel ` text header)",
        shown(path))));
  }
  std::string_view line = first_line(body);
  if (is_denied_text(line)) {
    SnapshotRefError error;
    error.kind = SnapshotRefError::Kind::DeniedTextHeader;
    error.denial = CollectError::denied(std::string(line), std::string(DENY_REASON_PROTECTED));
    error.path = shown(path);
    return base::fail(std::move(error));
  }
  LoadedSnapshot loaded;
  loaded.value.emplace<LoadedSnapshot::Text>().text = std::move(bytes);
  return loaded;
}

SnapshotRefResult json_snapshot(model::Snapshot snapshot) {
  // refused is a result that tests false when it holds a denial, so the negated test is the denied
  // case.
  if (auto refused = check_target_meta_denied(snapshot.target); !refused) {
    return base::fail(denied(std::move(refused).error()));
  }
  LoadedSnapshot loaded;
  loaded.value.emplace<LoadedSnapshot::Json>().snapshot = std::move(snapshot);
  return loaded;
}

base::Result<std::string, SnapshotRefError> read_capped(const base::Path& path) {
  auto file = base::ReadOnlyFile::open(path);
  if (!file) return base::fail(read_failure(path, file.error()));
  // The extra byte tells a file that just fits from one that is too large: 8388608 bytes pass,
  // 8388609 do not.
  auto bytes = file->read_prefix(MAX_SNAPSHOT_READ_BYTES + 1);
  if (!bytes) return base::fail(read_failure(path, bytes.error()));
  if (bytes->size() > MAX_SNAPSHOT_READ_BYTES) return base::fail(too_large(path));
  return std::move(bytes).value();
}

SnapshotRefResult parse_loaded(const base::Path& path, std::string bytes) {
  auto parsed = model::parse_snapshot_json(bytes);
  if (parsed) return json_snapshot(std::move(parsed).value());
  // The extension only chooses the error. JSON content loads under any name, while a .json file
  // that fails to parse gets the parser's message and is never tried as text.
  if (has_json_extension(path)) {
    return base::fail(load_failure(
        fmt::format("invalid snapshot JSON in `{}`: {}", shown(path), parsed.error().text())));
  }
  return text_snapshot(path, std::move(bytes));
}

// Keeps such references out of the store lookup, where joining them to the folder could lead
// outside it. Two dots anywhere are enough, so "v1..v2" counts as a path too.
bool looks_like_path(std::string_view reference) {
  return reference.find("..") != std::string_view::npos ||
         reference.find_first_of("/\\:") != std::string_view::npos;
}

}  // namespace

bool is_json_extension(std::string_view extension) {
  return extension.size() == 4 && base::ascii_iequals(extension, "json");
}

bool has_json_extension(const base::Path& path) {
  auto name = base::path_to_utf8_checked(path.filename());
  if (!name) return false;
  auto dot = name->rfind('.');
  // "a.b.JSON" splits at its last dot and matches; ".json" has its dot at 0 and does not.
  if (dot == std::string::npos || dot == 0) return false;
  return is_json_extension(std::string_view(*name).substr(dot + 1));
}

SnapshotRefResult load_snapshot_file(const base::Path& path) {
  if (auto refused = check_path_denied(path); !refused) {
    return base::fail(denied(std::move(refused).error()));
  }
  // Describes a link itself and not its target, so a link fails the regular-file test below.
  auto meta = base::symlink_metadata(path);
  if (!meta) return base::fail(read_failure(path, meta.error()));
  if (meta->kind != base::FileKind::Regular) {
    return base::fail(
        load_failure(fmt::format("snapshot `{}` is not a regular file", shown(path))));
  }
  // Spares opening a file already known to be too large. read_capped checks again because the file
  // can grow in between.
  if (meta->size > MAX_SNAPSHOT_READ_BYTES) return base::fail(too_large(path));
  auto bytes = read_capped(path);
  if (!bytes) return base::fail(std::move(bytes).error());
  return parse_loaded(path, std::move(bytes).value());
}

SnapshotRefResult load_snapshot_ref(const SnapshotStore& store, std::string_view reference) {
  std::string_view trimmed = base::trim_white_space(reference);
  if (trimmed.empty()) return base::fail(usage("snapshot reference must not be empty"));
  if (trimmed.find('\0') != std::string_view::npos) {
    return base::fail(usage("snapshot reference must not contain NUL bytes"));
  }
  base::Path as_path = base::path_from_utf8(trimmed);
  // An existing path wins over a store id of the same name. If it is a folder, the load fails
  // there and the store is not searched.
  if (base::symlink_metadata(as_path)) return load_snapshot_file(as_path);
  if (looks_like_path(trimmed)) {
    return base::fail(load_failure(fmt::format("snapshot file `{}` does not exist", trimmed)));
  }
  base::Path folder = store_snapshots_dir(store);
  // The order decides between files sharing an id: a saved pair loads from its JSON file. The
  // first name found is final, and its load error is returned without trying the others.
  const std::array<std::string, 4> candidates{
      fmt::format("{}.json", trimmed), fmt::format("{}.txt", trimmed),
      fmt::format("{}.vistrel.txt", trimmed), std::string(trimmed)};
  for (const auto& name : candidates) {
    base::Path candidate = folder / base::path_from_utf8(name);
    if (base::metadata(candidate)) return load_snapshot_file(candidate);
  }
  return base::fail(load_failure(
      fmt::format("snapshot `{}` not found (checked path and {})", trimmed, shown(folder))));
}

}  // namespace vistrel::core
