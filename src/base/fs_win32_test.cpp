// Windows-only cases: the test executable is one for every system, so the file guards itself.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/fs.hpp"

namespace vistrel::base {
namespace {

TEST(FsWin32, DevicesAndPipesAreRefusedAtOnce) {
  const wchar_t* pipe_name = L"\\\\.\\pipe\\vistrel-base-test-pipe";
  HANDLE server =
      CreateNamedPipeW(pipe_name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  auto started = std::chrono::steady_clock::now();
  auto pipe = ReadOnlyFile::open(Path(pipe_name));
  auto device = ReadOnlyFile::open(Path(L"NUL"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  CloseHandle(server);
  EXPECT_FALSE(pipe);
  EXPECT_FALSE(device);
}

}  // namespace
}  // namespace vistrel::base

#endif  // _WIN32
