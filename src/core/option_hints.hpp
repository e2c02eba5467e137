#pragma once

// The options that a message tells the user to pass, named as the front end that asked names
// them: the command line its flags, the MCP server its tools' arguments. Messages built below
// the front ends take their wording from here.

#include <string>
#include <string_view>

namespace vistrel::core {

struct OptionHints {
  // The ways to name a capture's target: "no target specified; pass {}".
  std::string_view target_options;
  // The opt-in to CDP hosts other than loopback: "(pass {} to opt in)".
  std::string_view allow_remote_cdp;
  // Output without a budget: "use {}".
  std::string_view full;
  // One section alone, given its name: "use {full} or {section}".
  std::string (*section)(std::string_view name);
};

inline constexpr OptionHints COMMAND_LINE_HINTS{
    "a target name/ID, --cdp <endpoint>, --pid <pid>, --log <path>, or --storage-dir <path>",
    "--allow-remote-cdp / allow_remote=true", "--full",
    [](std::string_view name) { return "--section " + std::string(name); }};

}  // namespace vistrel::core
