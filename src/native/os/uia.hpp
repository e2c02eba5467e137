#pragma once

// The system's UI Automation for one window: COM set-up, the control-view walk and COM
// tear-down, all on the calling thread. Only Windows has it; elsewhere the capture answers
// `Unsupported`.

#include <cstdint>

#include "base/saturating.hpp"
#include "native/uia.hpp"

namespace vistrel::native::os {

UiaCaptureResult uia_capture_window(std::intptr_t hwnd, base::Deadline deadline);

// Names the calling thread "vistrel-uia" where the system lets threads carry names.
void name_uia_worker_thread();

}  // namespace vistrel::native::os
