/*
 * Wraps the errors of the lower layers in the command layer's single error and turns that back
 * into text. Each factory sets `kind` together with the one field that kind uses, and `text` reads
 * the field chosen by `kind`, so the two must agree. Output-file and snapshot-reference errors
 * have no kind of their own and are sorted into the existing ones.
 */
#include "cli/command_error.hpp"

#include <fmt/format.h>

namespace vistrel::cli {

CommandError CommandError::usage(std::string message) {
  return {.kind = Kind::Usage, .message = std::move(message)};
}

CommandError CommandError::from_capture(core::CollectError capture) {
  return {.kind = Kind::Capture, .capture = std::move(capture)};
}

CommandError CommandError::from_store(core::StoreError store) {
  return {.kind = Kind::Store, .store = std::move(store)};
}

CommandError CommandError::mcp(std::string message) {
  return {.kind = Kind::Mcp, .message = std::move(message)};
}

CommandError CommandError::io(base::OsError os) { return {.kind = Kind::Io, .os = std::move(os)}; }

CommandError CommandError::json(std::string message) {
  return {.kind = Kind::Json, .message = std::move(message)};
}

CommandError CommandError::snapshot_load(std::string message) {
  return {.kind = Kind::SnapshotLoad, .message = std::move(message)};
}

// A denied path becomes a Capture error, the same form `open_store` gives a denied store
// directory.
CommandError CommandError::from_output_file(core::OutputFileError output) {
  switch (output.kind) {
    case core::OutputFileError::Kind::Denied:
      return from_capture(std::move(output.denial));
    case core::OutputFileError::Kind::InvalidPath:
      return usage(output.text());
    // Leaves the switch for the return below, so the function ends in a return on every path.
    case core::OutputFileError::Kind::Io:
      break;
  }
  return io(std::move(output.os));
}

CommandError CommandError::from_snapshot_ref(core::SnapshotRefError ref) {
  switch (ref.kind) {
    case core::SnapshotRefError::Kind::Usage:
      return usage(std::move(ref.message));
    // Both denials carry their detail in `denial`, not in `message`.
    case core::SnapshotRefError::Kind::Denied:
    case core::SnapshotRefError::Kind::DeniedTextHeader:
      return from_capture(std::move(ref.denial));
    case core::SnapshotRefError::Kind::Load:
      break;
  }
  return snapshot_load(std::move(ref.message));
}

// I/O and JSON errors get a prefix naming their source; the other texts are returned as they are.
std::string CommandError::text() const {
  switch (kind) {
    case Kind::Capture:
      return capture.text();
    case Kind::Store:
      return store.text();
    case Kind::Io:
      return fmt::format("I/O error: {}", os.text());
    case Kind::Json:
      return fmt::format("JSON error: {}", message);
    case Kind::Usage:
    case Kind::Mcp:
    case Kind::SnapshotLoad:
      break;
  }
  return message;
}

}  // namespace vistrel::cli
