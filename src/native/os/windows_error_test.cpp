/*
 * Checks the code conversion and both text forms with literal inputs, so no Windows call is
 * needed.
 */
#include "native/os/windows_error.hpp"

#include <gtest/gtest.h>

namespace vistrel::native::os {
namespace {

TEST(WindowsErrorTextTests, ShowsTheMessageAndTheHresult) {
  EXPECT_EQ(hresult_from_win32(0), 0u);
  EXPECT_EQ(hresult_from_win32(5), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(0x12345678), 0x80075678u);
  // The line break that ends the message must go before the code is appended.
  EXPECT_EQ(windows_error_text("Access is denied.\r\n", 0x80070005),
            "Access is denied. (0x80070005)");
  EXPECT_EQ(windows_error_text("", 0x8007ABCD), "0x8007ABCD");
  EXPECT_EQ(windows_error_text("The operation completed successfully.", 0),
            "The operation completed successfully. (0x00000000)");
}

}  // namespace
}  // namespace vistrel::native::os
