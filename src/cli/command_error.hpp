#pragma once

// The one error of the command layer; main prints its text after "error: " and exits with 1.

#include <string>

#include "base/os_error.hpp"
#include "core/collect_error.hpp"
#include "core/output_file.hpp"
#include "core/snapshot_ref.hpp"
#include "core/store.hpp"

namespace vistrel::cli {

struct CommandError {
  enum class Kind { Usage, Capture, Store, Mcp, Io, Json, SnapshotLoad };

  Kind kind = Kind::Usage;
  std::string message{};         // Usage, SnapshotLoad, Json, Mcp: the wrapped text
  core::CollectError capture{};  // Capture
  core::StoreError store{};      // Store
  base::OsError os{};            // Io

  static CommandError usage(std::string message);
  static CommandError from_capture(core::CollectError error);
  static CommandError from_store(core::StoreError error);
  static CommandError mcp(std::string message);
  static CommandError io(base::OsError os);
  static CommandError json(std::string message);
  static CommandError snapshot_load(std::string message);
  static CommandError from_output_file(core::OutputFileError error);
  static CommandError from_snapshot_ref(core::SnapshotRefError error);

  std::string text() const;
};

inline std::string fmt_command_error(const CommandError& error) { return error.text(); }

}  // namespace vistrel::cli
