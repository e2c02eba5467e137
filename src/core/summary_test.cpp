#include "core/summary.hpp"

#include <gtest/gtest.h>

namespace vistrel::core {
namespace {

TEST(CaptureSummary, CountsListsAsTheyStand) {
  model::Snapshot snapshot;
  snapshot.target.label = "Shop";
  snapshot.target.kind = model::TargetKind::cdp_native;
  snapshot.ui.nodes.resize(2);
  snapshot.ui.total_count = 99;
  snapshot.logs.entries.resize(3);
  snapshot.logs.entries[1].level = model::LogLevel::error;
  snapshot.network.requests.resize(5);
  snapshot.network.requests[0].failed = true;
  snapshot.network.requests[1].error = "net::ERR_FAILED";
  snapshot.network.requests[2].status = 404;
  snapshot.network.requests[3].status = 399;
  snapshot.network.sockets.resize(1);
  snapshot.storage.items.resize(4);
  EXPECT_EQ(capture_summary_line(snapshot, "id-1", 1234),
            "\"Shop\" (cdp+native) | ui=2 logs=3 (1 err) net=5 (3 fail, 1 sock) storage=4 | "
            "id=id-1 (1234B)");
  snapshot.redacted = false;
  EXPECT_TRUE(capture_summary_line(snapshot, "x", 0)
                  .ends_with("id=x (0B) | [WARNING: redaction disabled]"));
}

TEST(TargetLines, AddPidAndEndpointUnlessTheDetailSaysSo) {
  using model::TargetEntry;
  using model::TargetKind;
  const std::vector<std::pair<TargetEntry, std::string>> cases = {
      {{"native:pid-4242-hwnd-0x1", TargetKind::native, "Editor", "", 4242, std::nullopt},
       "native:pid-4242-hwnd-0x1 [native] \"Editor\" (pid=4242)"},
      {{"n", TargetKind::native, "T", "editor.exe (pid 4242)", 4242, std::nullopt},
       "n [native] \"T\" \u2014 editor.exe (pid 4242)"},
      {{"n", TargetKind::native, "T", "pid=4242", 4242, std::nullopt},
       "n [native] \"T\" \u2014 pid=4242"},
      {{"n", TargetKind::native, "T", "pid=42421", 4242, std::nullopt},
       "n [native] \"T\" \u2014 pid=42421"},
      {{"cdp:AB", TargetKind::cdp, "Page", "http://x/", std::nullopt, "http://127.0.0.1:9222"},
       "cdp:AB [cdp] \"Page\" \u2014 http://x/ (cdp=http://127.0.0.1:9222)"},
  };
  for (const auto& [entry, line] : cases) EXPECT_EQ(format_target_line(entry), line);
  EXPECT_EQ(format_target_lines({}, "(none)"), "(none)");
  std::vector<TargetEntry> two = {cases[0].first, cases[4].first};
  EXPECT_EQ(format_target_lines(two, "(none)"), cases[0].second + "\n" + cases[4].second);
}

}  // namespace
}  // namespace vistrel::core
