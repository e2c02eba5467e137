/*
 * Runs the capture and the thread naming against the live system, so each test skips where that
 * system cannot show the behaviour.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "native/os/kernel_function_win32.hpp"
#include "native/os/uia.hpp"
#include "native/uia.hpp"

namespace vistrel::native {
namespace {

TEST(UiaWin32, ReportsAMissingAutomationClass) {
  auto result = capture_uia_tree(reinterpret_cast<std::intptr_t>(GetDesktopWindow()), 250);
  if (result) GTEST_SKIP() << "this system has UI Automation";
  // Wine registers no automation class.
  EXPECT_EQ(result.error().text().rfind("CUIAutomation init failed: ", 0), 0u)
      << result.error().text();
  // Looks for the code rather than the system's message, whose wording depends on the language.
  EXPECT_NE(result.error().text().find("80040154"), std::string::npos) << result.error().text();
}

TEST(UiaWin32, NamesItsWorkerThread) {
  using GetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get_description =
      reinterpret_cast<GetThreadDescriptionCall>(os::kernel_function("GetThreadDescription"));
  if (get_description == nullptr) GTEST_SKIP() << "this system keeps no thread names";
  std::wstring name;
  // The function names its caller, so it runs on a thread made for this test; the join ends the
  // write to `name` before the check reads it.
  std::thread worker([&] {
    os::name_uia_worker_thread();
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(GetCurrentThread(), &description))) {
      name = description;
      // GetThreadDescription allocates the string and leaves it to the caller to free with
      // LocalFree.
      LocalFree(description);
    }
  });
  worker.join();
  EXPECT_TRUE(name == L"vistrel-uia");
}

}  // namespace
}  // namespace vistrel::native
