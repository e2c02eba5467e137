/*
 * Turns the reference text of a diff argument into a loaded snapshot or an error text. The text is
 * trimmed and checked, path_to_read settles on a single path, and load_snapshot_file then reads
 * that path. A failed load is not retried with another candidate.
 */
#include "mcp/snapshot_resolver.hpp"

#include <fmt/format.h>

#include <array>

#include "base/fs.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace vistrel::mcp {
namespace {

// Ruling out "..", separators and colons keeps a candidate directly inside the snapshots folder; a
// text such as "a/b" is used only as a path.
bool may_be_store_id(std::string_view reference) {
  return reference.find("..") == std::string_view::npos &&
         reference.find_first_of("/:\\") == std::string_view::npos;
}

// The existing path, the first store candidate that exists, or the text as a path.
base::Path path_to_read(const core::SnapshotStore& store, std::string_view reference) {
  const base::Path as_path = base::path_from_utf8(reference);
  if (base::symlink_metadata(as_path) || !may_be_store_id(reference)) return as_path;
  const base::Path folder = core::store_snapshots_dir(store);
  const std::array<std::string, 3> candidates{fmt::format("{}.json", reference),
                                              fmt::format("{}.txt", reference),
                                              fmt::format("{}.vistrel.txt", reference)};
  // The order decides between files of the same id: with both "a.json" and "a.txt" present, the
  // first is taken.
  for (const std::string& name : candidates) {
    base::Path candidate = folder / base::path_from_utf8(name);
    if (base::metadata(candidate)) return candidate;
  }
  // Nothing matched, so the load error will be about the text as it was given.
  return as_path;
}

std::string load_error_text(const core::SnapshotRefError& error) {
  if (error.kind == core::SnapshotRefError::Kind::DeniedTextHeader) {
    return fmt::format(
        "refused to read ADR-006 denied snapshot `{}`: protected by ADR-006 proxy denylist",
        error.path);
  }
  return error.text();
}

}  // namespace

base::Result<core::LoadedSnapshot, std::string> resolve_snapshot_ref(
    const core::SnapshotStore& store, std::string_view reference) {
  const std::string_view trimmed = base::trim_white_space(reference);
  if (trimmed.empty()) return base::fail(std::string("snapshot reference must not be empty"));
  // System calls end a path at the first NUL, so "a\0b" would otherwise name "a".
  if (trimmed.find('\0') != std::string_view::npos) {
    return base::fail(std::string("snapshot reference must not contain NUL bytes"));
  }
  auto loaded = core::load_snapshot_file(path_to_read(store, trimmed));
  if (!loaded) return base::fail(load_error_text(loaded.error()));
  return std::move(loaded).value();
}

}  // namespace vistrel::mcp
