/*
 * Exercises the process, socket and window queries on a live system: this test process, a loopback
 * listener and a started Notepad. Two small classes own the listener and the Notepad process, so
 * both are cleaned up even when an assertion ends a test early. Expectations differ under Wine,
 * which is detected at run time, because it reports neither command lines nor socket owners. The
 * window test finds Notepad by title first, then checks that the lookup by name and the target
 * list agree on the same window.
 */
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "native/os/processes.hpp"
#include "native/os/sockets.hpp"
#include "native/process_inventory.hpp"
#include "native/socket_table.hpp"
#include "native/target_listing.hpp"
#include "native/target_resolution.hpp"

namespace vistrel::native {
namespace {

std::uint32_t own_pid() { return GetCurrentProcessId(); }

TEST(WindowsProcessLayerTests, ListsThisProcess) {
  auto rows = os::list_processes();
  ASSERT_TRUE(rows) << rows.error().text();
  auto self = std::find_if(rows->begin(), rows->end(),
                           [](const os::ProcessRow& row) { return row.pid == own_pid(); });
  ASSERT_NE(self, rows->end());
  EXPECT_EQ(self->exe, "vistrel_native_test.exe");
  EXPECT_TRUE(os::process_image_path(own_pid()).value_or("").ends_with("vistrel_native_test.exe"));
  EXPECT_GT(os::process_working_set(own_pid()).value_or(0), 0u);
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and that of Windows does not, so its presence tells the two
  // apart.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine 8 answers NtQueryInformationProcess class 60 with STATUS_INVALID_INFO_CLASS, so no
// command line can be read there; Windows returns the process's own.
TEST(WindowsProcessLayerTests, ReadsCommandLinesWhereTheSystemOffersThem) {
  auto line = os::process_command_line(own_pid());
  if (under_wine()) {
    EXPECT_FALSE(line);
  } else {
    EXPECT_NE(line.value_or("").find("vistrel_native_test"), std::string::npos);
  }
}

class LoopbackListener {
 public:
  LoopbackListener() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname then reads
    // back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(socket_, 1) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      // Set only after bind, listen and getsockname have all succeeded, so a port of 0 tells the
      // test that the setup failed.
      port_ = ntohs(address.sin_port);
    }
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() {
    // The socket has to be closed before WSACleanup ends the use of Winsock.
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    WSACleanup();
  }
  std::uint16_t port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// Wine 8 lists the host's sockets but knows no owner for them: every row carries pid 0, so a
// scan by pid finds nothing there.
TEST(WindowsSocketLayerTests, ShowsAListeningSocketWithTheOwnerTheSystemKnows) {
  LoopbackListener listener;
  ASSERT_NE(listener.port(), 0);
  // The empty list means that owners are looked for among every process.
  auto source = os::system_socket_tables({});
  auto rows = query_socket_tables(*source);
  ASSERT_TRUE(rows) << rows.error().text();
  std::string local = "127.0.0.1:" + std::to_string(listener.port());
  // The system's table holds other programs' sockets too; the freshly assigned port singles out
  // this one.
  auto row = std::find_if(rows->begin(), rows->end(), [&](const model::SocketEntry& entry) {
    return entry.proto == "tcp" && entry.local == local;
  });
  ASSERT_NE(row, rows->end());
  EXPECT_EQ(row->state, "LISTEN");
  EXPECT_FALSE(row->remote);
  EXPECT_EQ(row->pid, under_wine() ? 0u : own_pid());
}

class Notepad {
 public:
  Notepad() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write to its command line, so this must be a writable array and not a
    // pointer to a literal.
    wchar_t command[] = L"notepad.exe";
    started_ = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    // Waits up to 10 seconds for the program to be ready for input. Its window may still be
    // missing after that, so the test polls for it.
    if (started_) WaitForInputIdle(process_.hProcess, 10000);
  }
  Notepad(const Notepad&) = delete;
  Notepad& operator=(const Notepad&) = delete;
  ~Notepad() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 0);
    // Termination is only requested by the call before, so this gives the process up to 5 seconds
    // to be gone before the handles are closed.
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }
  std::uint32_t pid() const { return process_.dwProcessId; }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(WindowsWindowLayerTests, FindsNotepadByTitleAndByName) {
  // getenv sees the host's DISPLAY because Wine passes the environment on.
  if (under_wine() && std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "Wine opens no window without an X display";
  }
  Notepad notepad;
  ASSERT_TRUE(notepad.started());
  // The result needs a value before the first try, and a failure is the one that fits until a
  // window is found.
  base::Result<NativeTarget, core::CollectError> by_title =
      base::fail(core::CollectError::not_found("not yet"));
  // 100 tries with 100 ms between them, so about 10 seconds of waiting.
  for (int attempt = 0; attempt < 100; ++attempt) {
    by_title = resolve_native_target(TargetSelector::by_title("Notepad"));
    // Another Notepad window may match the title, so only the one with our pid ends the wait.
    if (by_title && by_title->pid == notepad.pid()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(by_title) << by_title.error().text();
  EXPECT_EQ(by_title->pid, notepad.pid());
  EXPECT_NE(by_title->title.value_or("").find("Notepad"), std::string::npos);
  EXPECT_GT(by_title->rect->width, 0);

  // Upper case on purpose: the name must match "notepad.exe" whatever its case.
  auto by_exe = resolve_native_target(TargetSelector::by_exe("NOTEPAD.EXE"));
  ASSERT_TRUE(by_exe) << by_exe.error().text();
  EXPECT_EQ(by_exe->pid, notepad.pid());
  EXPECT_EQ(by_exe->details.exe, "notepad.exe");
  EXPECT_EQ(by_exe->hwnd, by_title->hwnd);

  auto rows = list_native_targets();
  ASSERT_TRUE(rows) << rows.error().text();
  // The window handle is written in hex with its prefix: pid 1234 and window 0x5001a give
  // "native:pid-1234-hwnd-0x5001a".
  std::string id = fmt::format("native:pid-{}-hwnd-{:#x}", notepad.pid(),
                               static_cast<std::uint64_t>(*by_title->hwnd));
  auto row = std::find_if(rows->begin(), rows->end(),
                          [&](const model::TargetEntry& entry) { return entry.id == id; });
  ASSERT_NE(row, rows->end());
  EXPECT_EQ(row->detail, "notepad.exe");
}

}  // namespace
}  // namespace vistrel::native
