/*
 * Drives `run_capture` with scripted collectors and compares the snapshot left behind, covering
 * warnings, denials, caps and redaction. One table describes the runs that reach the collectors, a
 * second the inputs refused before them. The last test checks the emptying of the lists on its
 * own.
 */
#include "core/pipeline.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/denylist.hpp"

namespace vistrel::core {
namespace {

using Kind = CollectError::Kind;
// The value after `password=` is what redaction replaces, so the stored message tells whether
// redaction ran.
constexpr std::string_view SECRET_LINE = "login password=hunter2";

// Adds one more UI node than the cap allows and one entry to every other list.
void fill(model::Snapshot& snapshot) {
  // One node over the limit makes the cap visible: the list shrinks to `MAX_UI_NODES` and is
  // marked truncated.
  snapshot.ui.nodes.resize(model::MAX_UI_NODES + 1);
  snapshot.logs.entries.push_back({.message = std::string(SECRET_LINE)});
  snapshot.network.requests.push_back({.method = "GET", .url = "http://localhost/"});
  snapshot.network.sockets.push_back({.proto = "tcp", .state = "listen", .local = "127.0.0.1:1"});
  snapshot.storage.items.push_back({.key = "theme", .value = "dark"});
}

// `fill_then_not_found` writes entries before it fails, which shows that a failed collector's
// entries stay in the snapshot.
enum class Act { fill, not_found, protocol, fill_then_not_found, deny, fill_denied_exe };

class ScriptedCollector final : public Collector {
 public:
  ScriptedCollector(std::string name, Act act) : name_(std::move(name)), act_(act) {}

  std::string name() const override { return name_; }
  base::Result<void, CollectError> collect(const CaptureRequest&,
                                           model::Snapshot& snapshot) override {
    // Counted before the act, so a failing run counts too.
    ++runs;
    switch (act_) {
      case Act::fill:
        fill(snapshot);
        return {};
      case Act::not_found:
        return base::fail(CollectError::not_found("`win`"));
      case Act::protocol:
        return base::fail(CollectError::protocol("bad frame"));
      case Act::fill_then_not_found:
        fill(snapshot);
        return base::fail(CollectError::not_found("`win`"));
      case Act::deny:
        return base::fail(CollectError::denied("x", std::string(DENY_REASON_PROTECTED)));
      case Act::fill_denied_exe:
        fill(snapshot);
        // Set while collecting, after the first target check has passed, so it takes the second
        // check to refuse it.
        snapshot.target.exe = "/opt/bin/tarn-mux.exe";
        return {};
    }
    return {};
  }

  int runs = 0;

 private:
  std::string name_;
  Act act_;
};

// The defaults describe a successful run that collected nothing; a case names just what differs.
struct Outcome {
  // Empty when the run is expected to succeed.
  std::optional<Kind> error{};
  std::string reason{};  // of a denial
  std::vector<std::string> warnings{};
  std::size_t ui_nodes = 0;
  bool other_lists_filled = false;
  bool redacted = true;
  std::string first_message{};  // of the first log entry, when there is one
};

struct Case {
  const char* name = "";
  std::vector<Act> acts{};
  Outcome expected{};
  bool redact = true;
};

// The names `first` and `second` come from the collector's position in the case.
const std::string NOT_FOUND_WARNING = "collector `first` failed: target not found: `win`";
const std::string PROTOCOL_FIRST = "collector `first` failed: protocol error: bad frame";
const std::string PROTOCOL_SECOND = "collector `second` failed: protocol error: bad frame";

// When both collectors fail, the last error is returned, and the snapshot keeps `MAX_UI_NODES + 1`
// nodes and the raw log line because the run ends before caps and redaction. In the two denial
// cases the lists had been filled, and the expected zero nodes show that they were emptied.
std::vector<Case> cases() {
  const std::string secret(SECRET_LINE);
  const std::string redacted_line = "login password=<REDACTED>";
  return {
      {"no collectors", {}, {}},
      {"one not found",
       {Act::not_found},
       {.error = Kind::NotFound, .warnings = {NOT_FOUND_WARNING}}},
      {"failure then success",
       {Act::protocol, Act::fill},
       {.warnings = {PROTOCOL_FIRST},
        .ui_nodes = model::MAX_UI_NODES,
        .other_lists_filled = true,
        .first_message = redacted_line}},
      {"both fail, nothing capped or redacted",
       {Act::fill_then_not_found, Act::protocol},
       {.error = Kind::Protocol,
        .warnings = {NOT_FOUND_WARNING, PROTOCOL_SECOND},
        .ui_nodes = model::MAX_UI_NODES + 1,
        .other_lists_filled = true,
        .first_message = secret}},
      {"success then denial empties the lists",
       {Act::fill, Act::deny},
       {.error = Kind::Denied, .reason = std::string(DENY_REASON_PROTECTED)}},
      {"denied head after collecting",
       {Act::fill_denied_exe},
       {.error = Kind::Denied, .reason = std::string(DENY_REASON_PATH)}},
      {"redaction off",
       {Act::fill},
       {.ui_nodes = model::MAX_UI_NODES,
        .other_lists_filled = true,
        .redacted = false,
        .first_message = secret},
       false},
  };
}

TEST(RunCapture, RunsCollectorsBetweenChecksThenCapsAndRedacts) {
  for (const Case& c : cases()) {
    std::vector<ScriptedCollector> collectors;
    // Two names, so a case can hold at most two acts.
    const char* names[] = {"first", "second"};
    for (std::size_t i = 0; i < c.acts.size(); ++i) collectors.emplace_back(names[i], c.acts[i]);
    // The list refers to elements of `collectors`, so it is built once that vector has stopped
    // growing; a later reallocation would leave the references dangling.
    CollectorList list(collectors.begin(), collectors.end());
    CaptureRequest request;
    request.redact = c.redact;
    model::Snapshot snapshot = model::snapshot_new({.label = "editor"});

    auto result = run_capture(list, request, snapshot);

    const Outcome& want = c.expected;
    // An assertion rather than an expectation, because `error()` is read next and needs a failed
    // result.
    ASSERT_EQ(result.has_value(), !want.error) << c.name;
    if (want.error) {
      EXPECT_EQ(result.error().kind, *want.error) << c.name;
      EXPECT_EQ(result.error().reason, want.reason) << c.name;
    }
    EXPECT_EQ(snapshot.warnings, want.warnings) << c.name;
    EXPECT_EQ(snapshot.ui.nodes.size(), want.ui_nodes) << c.name;
    // The flag is expected just where the cap was applied: neither the emptied lists nor the
    // uncapped `MAX_UI_NODES + 1` nodes set it.
    EXPECT_EQ(snapshot.ui.truncated, want.ui_nodes == model::MAX_UI_NODES) << c.name;
    EXPECT_EQ(snapshot.network.sockets.size(), want.other_lists_filled ? 1u : 0u) << c.name;
    EXPECT_EQ(snapshot.network.requests.size(), want.other_lists_filled ? 1u : 0u) << c.name;
    EXPECT_EQ(snapshot.storage.items.size(), want.other_lists_filled ? 1u : 0u) << c.name;
    EXPECT_EQ(snapshot.redacted, want.redacted) << c.name;
    // An empty log list reads as an empty string, which matches the default in `Outcome`.
    std::string first_message =
        snapshot.logs.entries.empty() ? "" : snapshot.logs.entries.front().message;
    EXPECT_EQ(first_message, want.first_message) << c.name;
  }
}

TEST(RunCapture, DeniedInputsStopBeforeAnyCollectorRuns) {
  struct Input {
    const char* name;
    model::TargetMeta head;
    std::vector<std::filesystem::path> log_paths;
    std::vector<std::filesystem::path> storage_dirs;
    // The name the denial must carry; it tells which of several checks refused the input.
    std::string denied_target;
  };
  const std::filesystem::path allowed = "logs/app.log";
  const std::filesystem::path protected_log = "C:/tools/tarn-mux/out.log";
  const std::filesystem::path protected_dir = "/srv/tools/tarnmux-watch";
  // A protected path after an allowed one must still be found. Where both a log path and a storage
  // folder are protected, the log path is expected, which fixes the order of the checks.
  const Input inputs[] = {
      {"head", {.label = "relay-dock"}, {allowed}, {}, "relay-dock"},
      {"log path after an allowed one",
       {.label = "a"},
       {allowed, protected_log},
       {},
       "C:/tools/tarn-mux/out.log"},
      {"log paths before storage folders",
       {.label = "a"},
       {protected_log},
       {protected_dir},
       "C:/tools/tarn-mux/out.log"},
      {"storage folder", {.label = "a"}, {allowed}, {protected_dir}, "/srv/tools/tarnmux-watch"},
  };
  for (const Input& input : inputs) {
    // This collector would fill the lists if it ran, so an unchanged snapshot also shows that it
    // did not.
    ScriptedCollector collector("first", Act::fill);
    CaptureRequest request;
    request.log_paths = input.log_paths;
    request.storage_dirs = input.storage_dirs;
    model::Snapshot snapshot = model::snapshot_new(input.head);
    // Copied before the run so that the whole snapshot can be compared, warnings included.
    const model::Snapshot before = snapshot;

    // The list wraps a reference to the local collector, so `runs` below counts on that same
    // object.
    auto result = run_capture({collector}, request, snapshot);

    ASSERT_FALSE(result) << input.name;
    EXPECT_EQ(result.error().kind, Kind::Denied) << input.name;
    EXPECT_EQ(result.error().target, input.denied_target) << input.name;
    EXPECT_EQ(collector.runs, 0) << input.name;
    EXPECT_EQ(snapshot, before) << input.name;
  }
}

TEST(ClearCapturedSections, EmptiesTheListsAndKeepsEverythingElse) {
  model::Snapshot snapshot = model::snapshot_new({.label = "editor"});
  fill(snapshot);
  // Sets the truncated flag and the total count, which clearing must leave alone.
  model::enforce_section_caps(snapshot);
  snapshot.warnings.push_back("w");
  // Emptied by hand, so the comparison fails both when a list is missed and when another compared
  // field changes.
  model::Snapshot expected = snapshot;
  expected.ui.nodes.clear();
  expected.logs.entries.clear();
  expected.network.requests.clear();
  expected.network.sockets.clear();
  expected.storage.items.clear();

  clear_captured_sections(snapshot);

  EXPECT_EQ(snapshot, expected);
  EXPECT_TRUE(snapshot.ui.truncated);
  // The total still counts the node that the cap removed, even though the list is now empty.
  EXPECT_EQ(snapshot.ui.total_count, model::MAX_UI_NODES + 1);
}

}  // namespace
}  // namespace vistrel::core
