// Times the text renderer and the snapshot diff on a snapshot filled to every section cap and
// prints each figure beside its target.

#include <cstdio>
#include <string>

#include "base/text.hpp"
#include "bench/fixtures.hpp"
#include "bench/timing.hpp"
#include "core/diff.hpp"
#include "core/render.hpp"

namespace {

using namespace vistrel;
using bench::mean_ms;
using bench::report_ms;

// A copy of the snapshot with every tenth record of each list changed.
model::Snapshot with_tenth_changed(model::Snapshot snapshot) {
  for (std::size_t i = 0; i < snapshot.ui.nodes.size(); i += 10) snapshot.ui.nodes[i].name += "*";
  for (std::size_t i = 0; i < snapshot.logs.entries.size(); i += 10) {
    snapshot.logs.entries[i].message += " again";
  }
  for (std::size_t i = 0; i < snapshot.network.requests.size(); i += 10) {
    snapshot.network.requests[i].url += "&retry=1";
  }
  for (std::size_t i = 0; i < snapshot.network.sockets.size(); i += 10) {
    snapshot.network.sockets[i].state = "CLOSE_WAIT";
  }
  for (std::size_t i = 0; i < snapshot.storage.items.size(); i += 10) {
    snapshot.storage.items[i].value += " v2";
  }
  return snapshot;
}

}  // namespace

int main() {
  model::Snapshot snapshot = bench::full_cap_snapshot();
  model::Snapshot changed = with_tenth_changed(snapshot);
  core::RenderOptions full = core::render_options_for(std::nullopt, model::SectionSet{});
  core::RenderOptions budgeted = core::render_options_for(12000, model::SectionSet{});
  std::size_t sink = 0;

  double full_ms = mean_ms([&] { sink += core::render_snapshot_text(snapshot, full).size(); });
  double budget_ms =
      mean_ms([&] { sink += core::render_snapshot_text(snapshot, budgeted).size(); });
  double diff_ms = mean_ms(
      [&] { sink += core::diff_snapshots(snapshot, changed, model::SectionSet{}).ui.size(); });

  std::printf("full-cap snapshot: %zu characters of text without a budget\n",
              base::count_chars(core::render_snapshot_text(snapshot, full)));
  report_ms("render_snapshot_text, no budget", full_ms, 5);
  report_ms("render_snapshot_text, budget 12000", budget_ms, 6);
  report_ms("diff_snapshots, 10% of entries changed", diff_ms, 10);
  return sink == 0 ? 1 : 0;
}
