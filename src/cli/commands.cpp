/*
 * Carries out a parsed command line: `dispatch_command` opens the snapshot store, then passes the
 * record to the handler for its type. The handlers defined here get a result from the core layer,
 * format it as text or JSON and write it to `Output` as one block. A failure from below is wrapped
 * in a `CommandError` and returned, not printed. Capturing, running a child command and serving
 * are left to the functions declared in `command_impl.hpp`.
 */
#include "cli/commands.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/text.hpp"
#include "cdp/discovery.hpp"
#include "cli/command_impl.hpp"
#include "cli/router.hpp"
#include "cli/value_checks.hpp"
#include "core/denylist.hpp"
#include "core/diff.hpp"
#include "core/diff_text.hpp"
#include "core/loaded_diff.hpp"
#include "core/snapshot_ref.hpp"
#include "core/summary.hpp"
#include "core/target_redaction.hpp"
#include "json/writer.hpp"
#include "model/records_json.hpp"
#include "model/section_set.hpp"

namespace vistrel::cli {

// An empty directory counts as none given and leads to the default store. A named one is checked
// against the denylist before the store is made, so a protected path is refused first.
base::Result<core::SnapshotStore, CommandError> open_store(const std::optional<base::Path>& dir) {
  if (dir && !dir->empty()) {
    if (auto denied = core::check_path_denied(*dir); !denied) {
      return base::fail(CommandError::from_capture(std::move(denied).error()));
    }
    return core::store_new(*dir);
  }
  auto store = core::store_open_default();
  if (!store) return base::fail(CommandError::from_store(std::move(store).error()));
  return std::move(store).value();
}

// Line breaks go between entries, so the text has no trailing one.
std::string format_history_lines(const std::vector<model::HistoryEntry>& entries) {
  if (entries.empty()) return "(no saved snapshots)";
  std::string text;
  for (const auto& entry : entries) {
    if (!text.empty()) text += '\n';
    // Drops the fraction so that whole seconds are printed; floor also rounds times before 1970
    // down instead of towards zero.
    auto seconds = std::chrono::floor<std::chrono::seconds>(entry.captured_at);
    std::string_view kind =
        entry.target_kind ? model::target_kind_fmt(*entry.target_kind) : "unknown";
    text += fmt::format("{} | {:%Y-%m-%dT%H:%M:%SZ} | {} | \"{}\" | {}B", entry.id, seconds, kind,
                        entry.target_label.value_or(entry.slug), entry.size_bytes);
  }
  return text;
}

// No budget means no limit, while a budget of zero gives an empty text without calling
// `truncate_chars`.
std::string truncate_with_ellipsis(std::string_view text, std::optional<std::size_t> budget) {
  if (!budget) return std::string(text);
  if (*budget == 0) return {};
  return base::truncate_chars(text, *budget);
}

namespace {

CommandResult run_targets(const TargetsArgs& args, Output& out) {
  auto ports = parse_cdp_ports(args.cdp_ports);
  if (!ports) return base::fail(CommandError::usage(std::move(ports).error()));
  // Builds its own router because `--timeout` applies here; the one in `dispatch_command` uses the
  // default probe timeout.
  TargetRouter router(args.timeout_ms);
  auto entries = router.list_targets(*ports);
  if (!entries) return base::fail(CommandError::from_capture(std::move(entries).error()));
  // Redaction changes the entries in place before the output form is chosen, so text and JSON show
  // the same values.
  if (!args.no_redact) core::redact_target_entries(*entries);
  if (args.json) return out.block(model::target_list_json(*entries));
  return out.block(core::format_target_lines(
      *entries,
      "(no targets found; try `vistrel see --pid <PID>`, `--cdp <ENDPOINT>`, `--log <PATH>`, or "
      "`--storage-dir <DIR>`)"));
}

CommandResult run_history(const HistoryArgs& args, const core::SnapshotStore& store, Output& out) {
  std::vector<model::HistoryEntry> entries;
  // A limit of zero skips the store, and the output is that of an empty history.
  if (args.limit > 0) {
    auto listed = core::store_history(store, args.limit);
    if (!listed) return base::fail(CommandError::from_store(std::move(listed).error()));
    entries = std::move(listed).value();
  }
  if (!args.json) return out.block(format_history_lines(entries));
  auto json = model::history_list_json(entries);
  if (!json) return base::fail(CommandError::json(std::move(json).error()));
  return out.block(*json);
}

// Converts by a shift of 20 bits, so 200 becomes 209715200. Larger values saturate at the 64-bit
// maximum instead of wrapping round to a small limit, which would make the collector remove far
// more.
std::uint64_t mib_to_bytes(std::uint64_t mib) {
  // The largest count whose shift still fits in 64 bits: 44 bits plus 20 make 64.
  constexpr std::uint64_t largest = (std::uint64_t{1} << 44) - 1;
  return mib > largest ? ~std::uint64_t{0} : mib << 20;
}

CommandResult run_gc(const GcArgs& args, const core::SnapshotStore& store, Output& out) {
  auto report = core::store_gc(store, args.days, mib_to_bytes(args.max_mb));
  if (!report) return base::fail(CommandError::from_store(std::move(report).error()));
  if (args.json) return out.block(model::gc_report_json(*report));
  return out.block(
      fmt::format("removed {} snapshots ({} files, freed {}B); remaining {} snapshots ({}B)",
                  report->removed_snapshots, report->removed_files, report->freed_bytes,
                  report->remaining_snapshots, report->remaining_bytes));
}

// `unchanged` comes from the whole comparison, so a budget never makes equal inputs differ.
std::string unchanged_object(const std::string& diff_text, bool unchanged) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("diff");
  writer.string(diff_text);
  writer.key("unchanged");
  writer.boolean(unchanged);
  writer.end_object();
  return out;
}

// The section lists are checked before either snapshot is loaded, and the old side's error is
// reported before the new side is tried.
CommandResult run_diff(const DiffArgs& args, const core::SnapshotStore& store, Output& out) {
  auto sections = sections_from_lists(args.sections);
  if (!sections) return base::fail(CommandError::usage(std::move(sections).error()));
  // `--full` overrides a given budget.
  std::optional<std::size_t> budget = args.full ? std::nullopt : args.budget;
  auto old_side = core::load_snapshot_ref(store, args.old_ref);
  if (!old_side) return base::fail(CommandError::from_snapshot_ref(std::move(old_side).error()));
  auto new_side = core::load_snapshot_ref(store, args.new_ref);
  if (!new_side) return base::fail(CommandError::from_snapshot_ref(std::move(new_side).error()));
  // Comparing by structure needs both sides as JSON; if either is not, both are compared as text.
  if (old_side->is_json() && new_side->is_json()) {
    auto diff = core::diff_snapshots(std::get<core::LoadedSnapshot::Json>(old_side->value).snapshot,
                                     std::get<core::LoadedSnapshot::Json>(new_side->value).snapshot,
                                     *sections);
    // The structured JSON is written whole; the budget limits text alone.
    if (args.json) return out.block(model::snapshot_diff_json(diff));
    return out.block(core::render_diff_text(diff, budget));
  }
  std::string whole = core::diff_loaded_as_text(*old_side, *new_side, *sections);
  std::string text = truncate_with_ellipsis(whole, budget);
  return out.block(args.json ? unchanged_object(text, whole == "unchanged") : text);
}

}  // namespace

// The store is opened before the command is looked at, so a store that cannot be opened fails
// `targets` too, although that command does not use it.
CommandResult dispatch_command(const Cli& cli, Output& out) {
  auto store = open_store(cli.store_dir);
  if (!store) return base::fail(std::move(store).error());
  TargetRouter router(cdp::DEFAULT_PROBE_TIMEOUT_MS);
  return std::visit(
      [&](const auto& args) -> CommandResult {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, SeeArgs>) {
          return run_see(args, router, *store, out);
        } else if constexpr (std::is_same_v<Args, CaptureArgs>) {
          return run_capture_command(args, router, *store, out);
        } else if constexpr (std::is_same_v<Args, DiffArgs>) {
          return run_diff(args, *store, out);
        } else if constexpr (std::is_same_v<Args, TargetsArgs>) {
          return run_targets(args, out);
        } else if constexpr (std::is_same_v<Args, RunArgs>) {
          return run_run(args, router, *store, out);
        } else if constexpr (std::is_same_v<Args, HistoryArgs>) {
          return run_history(args, *store, out);
        } else if constexpr (std::is_same_v<Args, GcArgs>) {
          return run_gc(args, *store, out);
        } else {
          // `McpArgs` is the one alternative left here. A new record type added to `CliCommand`
          // would also land in this branch unless it gets its own above.
          return run_mcp(router, *store);
        }
      },
      cli.command);
}

}  // namespace vistrel::cli
