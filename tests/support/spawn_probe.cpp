// A child for the spawn tests: each argument is one step, "out:TEXT" and "err:TEXT" write a
// line to stdout or stderr, "exit:N" ends with status N, "sleep:MS" waits that long, "args"
// prints every later argument as "[ARG]" on a line of its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8, whatever the system's code page.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), size, nullptr, nullptr);
    words.push_back(word);
  }
  LocalFree(wide);
  return words;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words = arguments(argc, argv);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& step = words[i];
    if (step.rfind("out:", 0) == 0) std::printf("%s\n", step.c_str() + 4);
    if (step.rfind("err:", 0) == 0) std::fprintf(stderr, "%s\n", step.c_str() + 4);
    if (step.rfind("exit:", 0) == 0) return std::atoi(step.c_str() + 5);
    if (step.rfind("sleep:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str() + 6)));
    }
    if (step == "args") {
      for (std::size_t j = i + 1; j < words.size(); ++j) std::printf("[%s]\n", words[j].c_str());
      break;
    }
    std::fflush(stdout);
  }
  return 0;
}
