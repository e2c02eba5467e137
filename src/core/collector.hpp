#pragma once

// One source of snapshot facts. The capture pipeline is its only caller and runs collectors one
// after another on its own thread.

#include <string>

#include "base/result.hpp"
#include "core/capture_request.hpp"
#include "core/collect_error.hpp"
#include "model/snapshot.hpp"

namespace vistrel::core {

class Collector {
 public:
  virtual ~Collector() = default;

  // The fixed name the pipeline puts into its warnings ("cdp", "native").
  virtual std::string name() const = 0;
  // Adds to the snapshot's head, sections and warnings; never removes entries. On failure the
  // snapshot may hold partial work.
  virtual base::Result<void, CollectError> collect(const CaptureRequest& request,
                                                   model::Snapshot& snapshot) = 0;
};

}  // namespace vistrel::core
