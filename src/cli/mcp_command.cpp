/*
 * Hands the router and store to the MCP server and turns its failure into a CommandError.
 */
#include "cli/command_impl.hpp"
#include "mcp/server.hpp"

namespace vistrel::cli {

CommandResult run_mcp(const TargetRouter& router, const core::SnapshotStore& store) {
  auto served = mcp::serve_stdio(router, store);
  if (!served) return base::fail(CommandError::mcp(served.error().text()));
  return {};
}

}  // namespace vistrel::cli
