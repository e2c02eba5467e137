/*
 * Asks each kernel library already loaded in this process in turn, loading none itself, and
 * returns the first export that matches the name.
 */
#include "native/os/kernel_function_win32.hpp"

#include <initializer_list>

namespace vistrel::native::os {

void* kernel_function(const char* name) {
  for (const wchar_t* library : {L"kernel32.dll", L"KernelBase.dll"}) {
    HMODULE loaded = GetModuleHandleW(library);
    if (loaded == nullptr) continue;
    if (FARPROC found = GetProcAddress(loaded, name)) return reinterpret_cast<void*>(found);
  }
  return nullptr;
}

}  // namespace vistrel::native::os
