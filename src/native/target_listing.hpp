#pragma once

// Native targets as others see them: the snapshot head of a resolved target, and one listing
// row per visible window of an unprotected process.

#include <vector>

#include "base/result.hpp"
#include "core/collect_error.hpp"
#include "model/records.hpp"
#include "model/snapshot.hpp"
#include "native/target_resolution.hpp"

namespace vistrel::native {

model::TargetMeta target_meta_from_native(const NativeTarget& target);

// Rows "native:pid-{pid}-hwnd-0x{handle}", topmost window first, one per (pid, title) pair.
base::Result<std::vector<model::TargetEntry>, core::CollectError> list_native_targets(
    const ProcessSystem& system = host_process_system());

}  // namespace vistrel::native
