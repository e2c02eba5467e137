/*
 * Checks the port search and the value parser with tables of literal strings, each row giving an
 * input and the port expected from it, or none.
 */
#include "native/process_debug_port.hpp"

#include <gtest/gtest.h>

namespace vistrel::native {
namespace {

// Both tables use this type; in the second, command_line holds a bare port value.
struct PortCase {
  const char* command_line;
  std::optional<std::uint16_t> port;
};

// The row with port 0 and then 9225 shows that an unusable value lets the search continue. A blank
// after the equals sign leaves the value empty, and 9333 becomes a word of its own that no option
// claims. The row for 9233 needs the splitter to break words at a no-break space.
TEST(DebugPortTests, FindsThePortOptionInCommandLines) {
  const PortCase cases[] = {
      {"app.exe --REMOTE-DEBUGGING-PORT=9222", 9222},
      {"app.exe '--remote-debugging-port=9223'", 9223},
      {"app.exe --remote-debugging-port 9224", 9224},
      {"app.exe --remote-debugging-port=0 --remote-debugging-port=9225", 9225},
      {"app.exe --remote-debugging-port x --remote-debugging-port=9229", 9229},
      {"app.exe --remote-debugging-port=+80", 80},
      {"app.exe --remote-debugging-port=-80", std::nullopt},
      {"app.exe --remote-debugging-port=65536", std::nullopt},
      {"app.exe --remote-debugging-port", std::nullopt},
      {"app.exe --remote-debugging-port= 9333", std::nullopt},
      // The value after a bare option is consumed even when it is not a port.
      {"app.exe --remote-debugging-port --remote-debugging-port=9230", std::nullopt},
      {"\"C:\\Program Files\\App\\app.exe\" --remote-debugging-port=\"9231\"", 9231},
      {"app.exe --remote-debugging-port=\"9232", 9232},
      {"app.exe --remote-debugging-port\u00a09233", 9233},
      {"app.exe --remote-debugging-port='' --remote-debugging-port 9234", 9234},
      {"", std::nullopt},
  };
  for (const PortCase& c : cases) {
    EXPECT_EQ(find_remote_debugging_port(c.command_line), c.port) << c.command_line;
  }
}

// Leading zeros are accepted, so 00080 is 80. The twenty-digit row must fail instead of wrapping
// around to a smaller number, and 65535 and 65536 bracket the upper limit.
TEST(DebugPortTests, ParsesPortValues) {
  const PortCase cases[] = {
      {" 9222 ", 9222},   {"\"'9222'\"", 9222},    {"'\"9222\"'", std::nullopt},
      {"+1", 1},          {"++1", std::nullopt},   {"0", std::nullopt},
      {"00080", 80},      {"65535", 65535},        {"65536", std::nullopt},
      {"", std::nullopt}, {"92 22", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const PortCase& c : cases)
    EXPECT_EQ(parse_debug_port(c.command_line), c.port) << c.command_line;
  EXPECT_EQ(cdp_endpoint_for_port(9222), "http://127.0.0.1:9222");
}

}  // namespace
}  // namespace vistrel::native
