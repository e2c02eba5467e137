/*
 * One pass over the rows fills both maps, copying what it needs so the table does not depend on
 * the rows afterwards.
 */
#include "native/process_table.hpp"

namespace vistrel::native {

ProcessTable build_process_table(const std::vector<os::ProcessRow>& rows) {
  ProcessTable table;
  for (const os::ProcessRow& row : rows) {
    ProcessEntry entry{row.exe, std::nullopt};
    if (row.parent_pid != 0 && row.parent_pid != row.pid) {
      entry.parent = row.parent_pid;
      // The parent may have no row itself, so a key here can be missing from by_pid.
      table.children[row.parent_pid].push_back(row.pid);
    }
    table.by_pid.insert_or_assign(row.pid, std::move(entry));
  }
  return table;
}

}  // namespace vistrel::native
