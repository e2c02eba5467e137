#pragma once

// Functions of the system's kernel libraries that not every release exports, so they are looked
// up rather than linked.

#include <windows.h>

namespace vistrel::native::os {

// The address of the function named `name` in kernel32.dll, else in KernelBase.dll (some
// releases export a function from KernelBase.dll alone); null when neither exports it.
void* kernel_function(const char* name);

}  // namespace vistrel::native::os
