/*
 * Checks both routes of write_text against real targets: a console whose screen cells are read
 * back, and a temporary file whose bytes are. The console test is skipped where no usable console
 * can be opened.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/standard_stream.hpp"

namespace vistrel::cli {
namespace {

// A console of this test process's own, opened as a C stream the way a standard stream is. None
// where no console can be shown: without a display, Wine allocates a console whose screen
// buffer cannot be used.
class OwnConsole {
 public:
  OwnConsole() {
    // A process can be attached to one console at a time, so AllocConsole would fail while an
    // inherited one is still attached.
    FreeConsole();
    if (!AllocConsole()) return;
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output, &info)) {
      CloseHandle(output);
      return;
    }
    output_ = output;
    // The descriptor takes over the handle and the stream takes over the descriptor, so fclose
    // closes all three. output_ stays usable for reading cells only while the stream is open.
    stream_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(output), _O_BINARY), "wb");
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;
  ~OwnConsole() {
    if (stream_ != nullptr) std::fclose(stream_);
    FreeConsole();
  }

  std::FILE* stream() const { return stream_; }
  COORD cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output_, &info);
    return info.dwCursorPosition;
  }
  std::wstring shown(COORD from, DWORD length) const {
    std::wstring characters(length, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output_, characters.data(), length, from, &read);
    characters.resize(read);
    return characters;
  }

 private:
  HANDLE output_ = INVALID_HANDLE_VALUE;
  std::FILE* stream_ = nullptr;
};

TEST(StandardStreamWin32, ConsoleShowsTheCharactersOfTheText) {
  OwnConsole console;
  if (console.stream() == nullptr) GTEST_SKIP() << "no console can be shown here (no display)";
  ASSERT_TRUE(write_text(console.stream(), "a\u2026 \u2022 \u00fc\n"));
  // The newline has moved the cursor down, so the text stands one row above it. Its six characters
  // fill six cells.
  COORD written_line{0, static_cast<SHORT>(console.cursor().Y - 1)};
  EXPECT_EQ(console.shown(written_line, 6), L"a\u2026 \u2022 \u00fc");
}

TEST(StandardStreamWin32, FilesGetTheUtf8Bytes) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string text = "a\u2026 \u2022\n";
  ASSERT_TRUE(write_text(file, text));
  // A stream open for update needs a reposition between writing and reading.
  std::rewind(file);
  // The text is 9 bytes long, so 64 leave room for surplus output to show up in the comparison.
  std::string back(64, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), file));
  std::fclose(file);
  EXPECT_EQ(back, text);
}

}  // namespace
}  // namespace vistrel::cli
