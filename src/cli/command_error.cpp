#include "cli/command_error.hpp"

#include <fmt/format.h>

namespace vistrel::cli {

CommandError CommandError::usage(std::string message) {
  CommandError error;
  error.message = std::move(message);
  return error;
}

CommandError CommandError::from_capture(core::CollectError capture) {
  CommandError error;
  error.kind = Kind::Capture;
  error.capture = std::move(capture);
  return error;
}

CommandError CommandError::from_store(core::StoreError store) {
  CommandError error;
  error.kind = Kind::Store;
  error.store = std::move(store);
  return error;
}

CommandError CommandError::mcp(std::string message) {
  CommandError error;
  error.kind = Kind::Mcp;
  error.message = std::move(message);
  return error;
}

CommandError CommandError::io(base::OsError os) {
  CommandError error;
  error.kind = Kind::Io;
  error.os = std::move(os);
  return error;
}

CommandError CommandError::json(std::string message) {
  CommandError error;
  error.kind = Kind::Json;
  error.message = std::move(message);
  return error;
}

CommandError CommandError::snapshot_load(std::string message) {
  CommandError error;
  error.kind = Kind::SnapshotLoad;
  error.message = std::move(message);
  return error;
}

CommandError CommandError::from_output_file(core::OutputFileError output) {
  switch (output.kind) {
    case core::OutputFileError::Kind::Denied:
      return from_capture(std::move(output.denial));
    case core::OutputFileError::Kind::InvalidPath:
      return usage(output.text());
    case core::OutputFileError::Kind::Io:
      break;
  }
  return io(std::move(output.os));
}

CommandError CommandError::from_snapshot_ref(core::SnapshotRefError ref) {
  switch (ref.kind) {
    case core::SnapshotRefError::Kind::Usage:
      return usage(std::move(ref.message));
    case core::SnapshotRefError::Kind::Denied:
    case core::SnapshotRefError::Kind::DeniedTextHeader:
      return from_capture(std::move(ref.denial));
    case core::SnapshotRefError::Kind::Load:
      break;
  }
  return snapshot_load(std::move(ref.message));
}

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
