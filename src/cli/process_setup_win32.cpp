// windows.h before shellapi.h, which needs its macros.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string_view>

#include "base/text.hpp"
#include "cli/process_setup.hpp"

namespace vistrel::cli {

void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    std::u16string_view text(reinterpret_cast<const char16_t*>(wide[i]));
    // Kept invalid rather than repaired, so that the parser refuses it as it refuses bytes that
    // are not UTF-8 elsewhere.
    args.push_back(base::utf16_to_utf8_keeping_surrogates(text));
  }
  LocalFree(wide);
  return args;
}

}  // namespace vistrel::cli
