/*
 * Stands in for UI Automation on Linux: a capture fails at once, whatever its window or deadline,
 * while the worker thread still gets its name.
 */
#include <pthread.h>

#include "native/os/uia.hpp"

namespace vistrel::native::os {

UiaCaptureResult uia_capture_window(std::intptr_t, base::Deadline) {
  return base::fail(core::CollectError::unsupported("UI Automation is available only on Windows"));
}

// The name's 11 characters fit within the 15 that Linux allows; a longer one would be refused and
// leave the thread's name as it was.
void name_uia_worker_thread() { pthread_setname_np(pthread_self(), "vistrel-uia"); }

}  // namespace vistrel::native::os
