/*
 * Checks which target queries a collector keeps and how gaps in a target's metadata are filled
 * from what resolution found.
 */
#include "cdp/collector.hpp"

#include <gtest/gtest.h>

namespace vistrel::cdp {
namespace {

TEST(CdpCollector, TakesATargetQueryOnlyWhenItIsNotBlank) {
  CdpCollector collector("9222", false);
  EXPECT_EQ(collector.name(), "cdp");
  EXPECT_EQ(collector.max_bytes, 8388608u);
  // Blankness is tested on the trimmed text, but a kept query is stored with its spaces.
  collector = with_target(collector, " main ");
  EXPECT_EQ(collector.target, " main ");
  EXPECT_EQ(with_target(collector, "  ").target, std::nullopt);
}

TEST(CdpCollector, CompletesTheHeadFromTheResolvedTarget) {
  ResolvedCdpTarget resolved;
  resolved.title = "Resolved";
  resolved.url = "http://127.0.0.1/";

  model::TargetMeta native;
  complete_target_meta(native, resolved);
  EXPECT_EQ(native.kind, model::TargetKind::cdp);
  EXPECT_EQ(native.title, "Resolved");
  EXPECT_EQ(native.url, "http://127.0.0.1/");
  EXPECT_EQ(native.label, "Resolved");

  // A pid turns the kind into cdp_native. The blank label takes the resolved title, not the
  // record's own.
  model::TargetMeta with_pid;
  with_pid.pid = 7;
  with_pid.title = "Own";
  with_pid.label = "   ";
  complete_target_meta(with_pid, resolved);
  EXPECT_EQ(with_pid.kind, model::TargetKind::cdp_native);
  EXPECT_EQ(with_pid.title, "Own");
  EXPECT_EQ(with_pid.label, "Resolved");

  // A mock kind survives, and with nothing resolved the blank label stays.
  model::TargetMeta mock;
  mock.kind = model::TargetKind::mock;
  mock.label = "   ";
  complete_target_meta(mock, ResolvedCdpTarget{});
  EXPECT_EQ(mock.kind, model::TargetKind::mock);
  EXPECT_EQ(mock.label, "   ");
}

}  // namespace
}  // namespace vistrel::cdp
