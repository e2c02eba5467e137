#pragma once

// What every outcome of reading a SQLite database holds, whatever its bytes: a refusal carries a
// message; a summary holds no more tables than the limit, sorted by name, a valid page size and
// the size of the database file alone.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "native/sqlite.hpp"

inline void check_sqlite_outcome(const vistrel::base::Result<vistrel::native::SqliteSummary,
                                                             vistrel::core::CollectError>& outcome,
                                 std::uint64_t database_size) {
  if (!outcome) {
    if (outcome.error().text().empty()) std::abort();
    return;
  }
  const vistrel::native::SqliteSummary& summary = *outcome;
  const bool sorted =
      std::is_sorted(summary.tables.begin(), summary.tables.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  const bool page_size_valid =
      summary.page_size >= 512 && (summary.page_size & (summary.page_size - 1)) == 0;
  if (summary.tables.size() > vistrel::native::SQLITE_MAX_TABLES || !sorted || !page_size_valid ||
      summary.file_size != database_size) {
    std::abort();
  }
}
