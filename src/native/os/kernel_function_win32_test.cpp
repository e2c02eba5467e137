/*
 * Checks the lookup against the real system libraries: an ordinary name, one that needs the second
 * library, and one that must give null.
 */
#include "native/os/kernel_function_win32.hpp"

#include <gtest/gtest.h>

namespace vistrel::native::os {
namespace {

TEST(KernelFunctionWin32, LooksInKernelBaseToo) {
  EXPECT_NE(kernel_function("GetCurrentThread"), nullptr);
  // Exported by KernelBase.dll alone.
  EXPECT_NE(kernel_function("PathCchCombineEx"), nullptr);
  EXPECT_EQ(kernel_function("VistrelNoSuchFunction"), nullptr);
}

}  // namespace
}  // namespace vistrel::native::os
