#pragma once

// The native collector: one process (or only a label) captured into a snapshot in a fixed
// order: denylist checks, target, head, UI tree, child output and log files, sockets and
// storage folders. It only adds to the snapshot. The sources it reads sit behind one interface
// so that tests can feed it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"
#include "core/collector.hpp"
#include "native/child_capture.hpp"
#include "native/logs.hpp"
#include "native/socket_scan.hpp"
#include "native/storage_folder.hpp"
#include "native/target_resolution.hpp"
#include "native/uia.hpp"

namespace vistrel::native {

inline constexpr std::size_t NATIVE_SECTION_LIMIT = 500;

// What the collector reads from the system. The live implementation is shared and stateless.
class NativeSources {
 public:
  virtual ~NativeSources() = default;
  virtual base::Result<NativeTarget, core::CollectError> resolve(
      const TargetSelector& selector) const = 0;
  virtual UiaCaptureResult capture_uia(std::intptr_t hwnd, std::uint64_t timeout_ms) const = 0;
  virtual base::Result<LogTail, core::CollectError> tail_logs(const std::vector<base::Path>& paths,
                                                              std::size_t limit) const = 0;
  virtual SocketScanResult scan_sockets(const std::vector<std::uint32_t>& pids) const = 0;
  virtual base::Result<StorageScan, core::CollectError> inspect_storage(
      const std::vector<base::Path>& paths, std::size_t limit) const = 0;
};

const NativeSources& host_native_sources();

// What the collector captures.
struct NativeCaptureTarget {
  // Resolved: used as resolved beforehand. Pid: resolved during the capture.
  // Label: no process; only log files and storage folders are added.
  enum class Kind { Resolved, Pid, Label };

  Kind kind = Kind::Label;
  NativeTarget resolved{};
  std::uint32_t pid = 0;
  std::string label{};

  static NativeCaptureTarget of(NativeTarget target);
  static NativeCaptureTarget of_pid(std::uint32_t pid);
  static NativeCaptureTarget of_label(std::string label);
};

class NativeCollector final : public core::Collector {
 public:
  explicit NativeCollector(NativeCaptureTarget target, bool skip_uia = false,
                           const NativeSources& sources = host_native_sources());

  NativeCaptureTarget target;
  // Scanned for sockets together with the target's own processes.
  std::vector<std::uint32_t> extra_pids;
  // The output ring of a watched child, shared with its reader threads.
  std::shared_ptr<LogBuffer> child_output;
  bool skip_uia = false;

  std::string name() const override { return "native"; }
  base::Result<void, core::CollectError> collect(const core::CaptureRequest& request,
                                                 model::Snapshot& snapshot) override;

 private:
  const NativeSources* sources_;
};

// The collector with its child output replaced; the buffer it held before is released.
NativeCollector with_child_output(NativeCollector collector, std::shared_ptr<LogBuffer> buffer);

// The target's pid, then each descendant not yet listed, in the descendants' order.
std::vector<std::uint32_t> socket_scan_pids(const NativeTarget& target);

}  // namespace vistrel::native
