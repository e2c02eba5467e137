/*
 * Checks the collector's order of work, merge rules, limits and error handling against fake
 * sources, so no real process, window or log file is read. A test sets the answers in the
 * fixture's `sources`, shapes `request` and `snapshot`, and runs a collector on them, mostly
 * through the fixture's `collect`. The fake notes the calls it gets in `calls`, which shows both
 * their order and the point where a capture stopped. Sources, request and snapshot live on between
 * the calls of one test, so a loop must reset what an earlier round changed.
 */
#include "native/collector.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/denylist.hpp"

namespace vistrel::native {
namespace {

using Kind = core::CollectError::Kind;

// Answers each source from a field and records what was asked.
class FakeSources final : public NativeSources {
 public:
  // The defaults are successes with nothing in them, so a test sets just the answers it cares
  // about.
  base::Result<NativeTarget, core::CollectError> resolved = NativeTarget{};
  UiaCaptureResult uia = UiaCapture{};
  base::Result<LogTail, core::CollectError> tail = LogTail{};
  SocketScanResult sockets = SocketScan{};
  base::Result<StorageScan, core::CollectError> storage = StorageScan{};

  // Mutable because the interface's methods are const, yet the fake has to record what it was
  // asked.
  mutable std::vector<std::string> calls;
  mutable std::vector<std::uint32_t> scanned_pids;
  mutable std::uint64_t uia_timeout = 0;

  base::Result<NativeTarget, core::CollectError> resolve(
      const TargetSelector& selector) const override {
    // The pid is part of the record so that a test can tell which process was looked up.
    calls.push_back(fmt::format("resolve {}", selector.pid));
    return resolved;
  }
  UiaCaptureResult capture_uia(std::intptr_t, std::uint64_t timeout_ms) const override {
    calls.push_back("uia");
    uia_timeout = timeout_ms;
    return uia;
  }
  base::Result<LogTail, core::CollectError> tail_logs(const std::vector<base::Path>&,
                                                      std::size_t limit) const override {
    // The limit is recorded too, which lets the expected strings such as "logs 500" pin the
    // section limit.
    calls.push_back(fmt::format("logs {}", limit));
    return tail;
  }
  SocketScanResult scan_sockets(const std::vector<std::uint32_t>& pids) const override {
    calls.push_back("sockets");
    scanned_pids = pids;
    return sockets;
  }
  base::Result<StorageScan, core::CollectError> inspect_storage(const std::vector<base::Path>&,
                                                                std::size_t limit) const override {
    calls.push_back(fmt::format("storage {}", limit));
    return storage;
  }
};

// A resolved target with every head field a test compares: two descendants, a port, a title and a
// window. The window handle is an arbitrary number; the fake ignores it, so what matters is
// whether it is set.
NativeTarget windowed_target() {
  NativeTarget target;
  target.pid = 40;
  target.details.pid = 40;
  target.details.exe = "editor.exe";
  target.details.image_path = "C:\\Apps\\editor.exe";
  target.details.memory_bytes = 4096;
  target.details.descendants = {7, 9};
  target.details.cdp_port = 9222;
  target.hwnd = 0x1234;
  target.title = "Notes - Editor";
  target.rect = WindowRect{0, 0, 800, 600};
  target.cdp_endpoint = "http://127.0.0.1:9222";
  return target;
}

// A listening loopback row; the remote address stays empty. Rows with the same pid and port
// compare equal, which the limit test uses to tell old rows from new ones.
model::SocketEntry socket_row(std::uint32_t pid, int port) {
  return model::SocketEntry{"tcp", "LISTEN", fmt::format("127.0.0.1:{}", port), {}, pid};
}

// Ids count from 1, so nodes(3) gives e1, e2 and e3.
std::vector<model::UiNode> nodes(std::size_t count) {
  std::vector<model::UiNode> list(count);
  for (std::size_t i = 0; i < count; ++i) list[i].id = fmt::format("e{}", i + 1);
  return list;
}

// GoogleTest builds a new fixture for each test, so nothing carries over from one test to the
// next.
struct CollectorFixture : ::testing::Test {
  FakeSources sources;
  core::CaptureRequest request;
  model::Snapshot snapshot = model::snapshot_new(model::TargetMeta{});

  base::Result<void, core::CollectError> collect(NativeCaptureTarget target,
                                                 bool skip_uia = false) {
    // The collector gets `sources` by reference and lives for this call alone, so it cannot
    // outlast them. Results stay behind in the fixture's snapshot.
    NativeCollector collector(std::move(target), skip_uia, sources);
    return collector.collect(request, snapshot);
  }
};

TEST_F(CollectorFixture, NativeCaptureFillsHeadAndEverySection) {
  UiaCapture capture;
  capture.nodes = nodes(40);
  capture.total_count = 40;
  capture.focused = "e3";
  sources.uia = capture;
  sources.sockets = SocketScan{{socket_row(40, 80)}, 1};
  LogTail tail;
  tail.entries.resize(2);
  // The total differs from the two entries on purpose: the 9 expected below can come only from the
  // source's count, not from counting entries.
  tail.total_count = 9;
  sources.tail = tail;
  StorageScan scan;
  scan.items.resize(1);
  scan.total_count = 1;
  sources.storage = scan;
  request.log_paths = {"app.log"};
  request.storage_dirs = {"data"};
  request.timeout_ms = 100;
  // Ten nodes are present before the capture, without a total. They must be kept and counted: 10 +
  // 40 gives the 50 expected for both size and total.
  snapshot.ui.nodes = nodes(10);

  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
  // No "resolve" entry, because the target was passed in already resolved. The remaining order is
  // part of the collector's contract.
  EXPECT_EQ(sources.calls, (std::vector<std::string>{"uia", "logs 500", "sockets", "storage 500"}));
  EXPECT_EQ(sources.uia_timeout, 100u);
  const auto& head = snapshot.target;
  EXPECT_EQ(head.label, "Notes - Editor");
  EXPECT_EQ(head.kind, model::TargetKind::cdp_native);
  EXPECT_EQ(head.pid, 40u);
  // The full image path is expected, not the bare "editor.exe" that the target also carries.
  EXPECT_EQ(head.exe, "C:\\Apps\\editor.exe");
  EXPECT_EQ(head.focus_ref, "e3");
  // The extras are text: the port as given, and the number of descendants, here 2 for pids 7 and
  // 9.
  EXPECT_EQ(head.extra, (model::TextMap{{"cdp_port", "9222"}, {"children", "2"}}));
  EXPECT_EQ(snapshot.ui.nodes.size(), 50u);
  EXPECT_EQ(snapshot.ui.total_count, 50u);
  EXPECT_EQ(snapshot.logs.entries.size(), 2u);
  EXPECT_EQ(snapshot.logs.total_count, 9u);
  EXPECT_EQ(snapshot.network.sockets.size(), 1u);
  EXPECT_EQ(snapshot.network.total_sockets, 1u);
  EXPECT_EQ(snapshot.storage.total_count, 1u);
  EXPECT_TRUE(snapshot.warnings.empty());
}

TEST_F(CollectorFixture, HeadMergeOnlyAddsWhatIsMissing) {
  // Every value set here differs from what the target would supply, except the kind, so an
  // overwrite would show in the comparison.
  model::TargetMeta& head = snapshot.target;
  head.label = "router label";
  head.kind = model::TargetKind::cdp_native;
  head.pid = 1;
  head.exe = "set.exe";
  head.title = "Set";
  head.viewport = std::make_pair(1u, 2u);
  head.memory_bytes = 5;
  head.focus_ref = "n7";
  // Stays "0" although the target has two descendants: an extra key that exists is left alone.
  head.extra["children"] = "0";
  model::TargetMeta before = head;
  request.sections = model::SectionSet{false, false, false, false};

  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
  // The port is the one thing the head lacked, so it is the one difference allowed.
  before.extra["cdp_port"] = "9222";
  EXPECT_EQ(head, before);
  EXPECT_TRUE(sources.calls.empty()) << "no section asked, no source read";
}

TEST_F(CollectorFixture, KindAndBlankLabelComeFromTheTarget) {
  // Spaces and a tab count as no label, so the window title takes their place.
  snapshot.target.label = "  \t";
  request.sections = model::SectionSet{false, false, false, false};
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
  EXPECT_EQ(snapshot.target.label, "Notes - Editor");
  EXPECT_EQ(snapshot.target.kind, model::TargetKind::cdp_native);

  snapshot = model::snapshot_new(model::TargetMeta{});
  // A kind set beforehand is kept, in contrast to the fresh snapshot above, whose default kind
  // gave way to the target's.
  snapshot.target.kind = model::TargetKind::mock;
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
  EXPECT_EQ(snapshot.target.kind, model::TargetKind::mock);
}

TEST_F(CollectorFixture, WarnsAndGoesOnWhenUiOrSocketsFail) {
  // Each case runs a windowed target through a UI capture that is impossible, skipped or failing;
  // `warnings` is the exact list expected, so an extra warning fails as well.
  struct Case {
    const char* what;
    bool has_window;
    bool skip_uia;
    UiaCaptureResult uia;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"no window",
       false,
       false,
       UiaCapture{},
       {"native target has no visible top-level window for UIA capture"}},
      {"no window, ui skipped", false, true, UiaCapture{}, {}},
      {"time-out",
       true,
       false,
       base::fail(core::CollectError::timeout(std::string(UIA_COLLECTOR), 250)),
       {"native UIA capture skipped: collector `native-uia` timed out after 250ms"}},
      {"com failure",
       true,
       false,
       base::fail(core::CollectError::other("CUIAutomation init failed: 0x80040154")),
       {"native UIA capture skipped: CUIAutomation init failed: 0x80040154"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sources.uia = c.uia;
    sources.calls.clear();
    // Gives the storage step something to read. Being the last step, its call proves that the
    // capture got past the UI failure.
    request.storage_dirs = {"data"};
    snapshot = model::snapshot_new(model::TargetMeta{});
    NativeTarget target = windowed_target();
    // Without a handle there is nothing to capture, which earns a warning unless the UI tree was
    // skipped by request.
    if (!c.has_window) target.hwnd.reset();
    ASSERT_TRUE(collect(NativeCaptureTarget::of(target), c.skip_uia));
    EXPECT_EQ(snapshot.warnings, c.warnings);
    EXPECT_TRUE(snapshot.ui.nodes.empty());
    // The total must stay unset rather than become 0, since 0 would claim that a tree was read and
    // found empty.
    EXPECT_FALSE(snapshot.ui.total_count);
    EXPECT_EQ(sources.calls.back(), "storage 500") << "the capture went on";
  }

  // The UI tree is skipped in this part, so the one warning expected can come only from the socket
  // scan.
  sources.sockets = base::fail(core::CollectError::other("all four tables failed"));
  snapshot = model::snapshot_new(model::TargetMeta{});
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target()), true));
  EXPECT_EQ(snapshot.warnings,
            std::vector<std::string>{"native socket scan skipped: all four tables failed"});
}

// Unlike a time-out or a failed scan, which leave a warning, these errors are returned to the
// caller. The recorded calls show that nothing is read after the failing step.
TEST_F(CollectorFixture, DenialsAndFileFailuresEndTheCollector) {
  auto denial = core::CollectError::denied("x", std::string(core::DENY_REASON_PROTECTED));
  struct Case {
    const char* what;
    std::function<void(CollectorFixture&)> setup;
    Kind kind;
    // The calls expected up to and including the failing one; empty when the denylist stops the
    // capture before any source is read.
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"ui denied", [&](auto& f) { f.sources.uia = base::fail(denial); }, Kind::Denied, {"uia"}},
      {"sockets denied",
       [&](auto& f) { f.sources.sockets = base::fail(denial); },
       Kind::Denied,
       {"uia", "sockets"}},
      {"log tail fails",
       [](auto& f) {
         f.request.log_paths = {"app.log"};
         // The socket scan is missing from the expected calls because log files are read before
         // it.
         f.sources.tail = base::fail(core::CollectError::not_found("gone"));
       },
       Kind::NotFound,
       {"uia", "logs 500"}},
      {"storage fails",
       [](auto& f) {
         f.request.storage_dirs = {"data"};
         f.sources.storage = base::fail(core::CollectError::io(base::OsError{5, "bad"}));
       },
       Kind::Io,
       {"uia", "sockets", "storage 500"}},
      {"protected log path before the target",
       [](auto& f) { f.request.log_paths = {"C:/tools/tarn-mux/log.txt"}; },
       Kind::Denied,
       {}},
      {"protected title",
       [](auto& f) { f.snapshot.target.label = "tarn-mux console"; },
       Kind::Denied,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the fake, the request and the snapshot back to their defaults; otherwise the denied UI
    // answer of the first case would end every later one.
    sources = FakeSources{};
    request = core::CaptureRequest{};
    snapshot = model::snapshot_new(model::TargetMeta{});
    c.setup(*this);
    auto result = collect(NativeCaptureTarget::of(windowed_target()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(sources.calls, c.calls);
  }
}

TEST_F(CollectorFixture, ResolvedTitleAndLabelsAreCheckedToo) {
  // The snapshot and request hold nothing denied here, so the refusal must come from the title of
  // the target itself.
  NativeTarget target = windowed_target();
  target.title = "tarn-mux dashboard";
  auto result = collect(NativeCaptureTarget::of(target));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "refused to inspect ADR-006 denied target `tarn-mux dashboard`: protected by ADR-006 "
            "proxy denylist");
  auto label = collect(NativeCaptureTarget::of_label("via tarn-mux"));
  ASSERT_FALSE(label);
  // The error carries the whole label, not just the part that matched.
  EXPECT_EQ(label.error().target, "via tarn-mux");
}

TEST_F(CollectorFixture, PidTargetsAreResolvedAndTheirFailuresReturned) {
  sources.resolved = windowed_target();
  // With every section off, the pid is still resolved, because the head is filled from the
  // resolved process.
  request.sections = model::SectionSet{false, false, false, false};
  ASSERT_TRUE(collect(NativeCaptureTarget::of_pid(40)));
  EXPECT_EQ(sources.calls, std::vector<std::string>{"resolve 40"});
  EXPECT_EQ(snapshot.target.pid, 40u);

  // The source's error comes back as it is; the "target not found: " prefix below is added by the
  // error's own text().
  sources.resolved = base::fail(core::CollectError::not_found("process pid 41 not found"));
  auto missing = collect(NativeCaptureTarget::of_pid(41));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "target not found: process pid 41 not found");
}

TEST_F(CollectorFixture, LabelOnlyAddsFilesAndAtMostTheLabel) {
  // A blank label again counts as missing, so the target's label may fill it.
  snapshot.target.label = " ";
  ASSERT_TRUE(collect(NativeCaptureTarget::of_label("logs only"), true));
  EXPECT_EQ(snapshot.target.label, "logs only");
  EXPECT_TRUE(sources.calls.empty());
  model::Snapshot fresh = model::snapshot_new(model::TargetMeta{});
  fresh.target.label = "logs only";
  // The two snapshots were made at different moments, so the capture time is copied over before
  // comparing them whole. Equality then rules out warnings, totals and head fields beyond the
  // label.
  fresh.captured_at = snapshot.captured_at;
  EXPECT_EQ(snapshot, fresh);

  request.log_paths = {"a.log"};
  // The snapshot has a label by now, so "other" must not replace it.
  ASSERT_TRUE(collect(NativeCaptureTarget::of_label("other"), true));
  EXPECT_EQ(snapshot.target.label, "logs only");
  EXPECT_EQ(sources.calls, std::vector<std::string>{"logs 500"});
  EXPECT_EQ(snapshot.logs.total_count, 0u) << "a total is set even when nothing was added";
}

TEST_F(CollectorFixture, ScansTargetDescendantsAndExtraPidsOnce) {
  // Built by hand because the fixture's helper offers no way to set the extra pids.
  NativeCollector collector(NativeCaptureTarget::of(windowed_target()), true, sources);
  collector.extra_pids = {9, 11, 40};
  ASSERT_TRUE(collector.collect(request, snapshot));
  // The target comes first, then its descendants 7 and 9, then the extras. Of those, 9 and 40 are
  // already listed, so only 11 is added.
  EXPECT_EQ(sources.scanned_pids, (std::vector<std::uint32_t>{40, 7, 9, 11}));
}

TEST_F(CollectorFixture, SocketsStopAt500WithTheirTotal) {
  // 450 rows leave room for 50 of the 100 found. The total still counts them all, 450 + 100 = 550,
  // and the section is marked as truncated.
  snapshot.network.sockets.assign(450, socket_row(1, 1));
  sources.sockets = SocketScan{std::vector<model::SocketEntry>(100, socket_row(40, 2)), 100};
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target()), true));
  EXPECT_EQ(snapshot.network.sockets.size(), 500u);
  // The last row is a new one: the free room was filled and the earlier rows stayed in front.
  EXPECT_EQ(snapshot.network.sockets.back(), socket_row(40, 2));
  EXPECT_EQ(snapshot.network.total_sockets, 550u);
  EXPECT_TRUE(snapshot.network.truncated);
}

// The scan's own cut: 602 sockets found, 500 kept.
TEST_F(CollectorFixture, SocketsCutByTheScanKeepTheirTotal) {
  // Exactly 500 rows fit, so the collector itself drops nothing. The truncated flag has to follow
  // from the scan's larger total.
  sources.sockets = SocketScan{std::vector<model::SocketEntry>(500, socket_row(40, 2)), 602};
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target()), true));
  EXPECT_EQ(snapshot.network.sockets.size(), 500u);
  EXPECT_EQ(snapshot.network.total_sockets, 602u);
  EXPECT_TRUE(snapshot.network.truncated);
}

TEST_F(CollectorFixture, TotalsSaturate) {
  // One below the maximum: adding 5 would wrap round to 3, so the sum must stop at the maximum
  // instead.
  snapshot.ui.total_count = base::kU64Max - 1;
  UiaCapture capture;
  capture.total_count = 5;
  sources.uia = capture;
  LogTail tail;
  tail.total_count = 3;
  // The source's own flag must reach the snapshot, even though no entry came with it.
  tail.truncated = true;
  sources.tail = tail;
  snapshot.logs.total_count = base::kU64Max;
  request.log_paths = {"a.log"};
  ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
  EXPECT_EQ(snapshot.ui.total_count, base::kU64Max);
  EXPECT_EQ(snapshot.logs.total_count, base::kU64Max);
  EXPECT_TRUE(snapshot.logs.truncated);
}

// What a source cut at its length limit may end inside a secret that its start alone does not
// show; the collector masks those ends only when the capture is redacted.
TEST_F(CollectorFixture, MasksTheEndsOfCutTextsWhenRedacting) {
  // A database URL that ends inside its password. The `@` and host that would normally follow the
  // credentials are gone.
  const std::string cut_url = "db=postgresql://app:Lv6KqZ8xW";
  UiaCapture capture;
  capture.nodes = nodes(2);
  // The ellipsis stands for the source's cut mark. It must survive behind the mask, as the
  // expected value below shows.
  capture.nodes[0].value = "value " + cut_url + "\u2026";
  capture.nodes[1].value = "whole " + cut_url;
  // Cut nodes are listed by index, whereas the log tail below holds one flag per entry.
  capture.cut_values = {0};
  sources.uia = capture;
  LogTail tail;
  tail.entries = {model::LogEntry{{}, model::LogLevel::info, "app.log", "cut " + cut_url, {}},
                  model::LogEntry{{}, model::LogLevel::info, "app.log", "whole " + cut_url, {}}};
  tail.cut = {true, false};
  tail.total_count = 2;
  sources.tail = tail;
  request.log_paths = {"app.log"};
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact);
    request.redact = redact;
    // A fresh snapshot per round; otherwise entry 0 would still be the one from the round before.
    snapshot = model::snapshot_new(model::TargetMeta{});
    ASSERT_TRUE(collect(NativeCaptureTarget::of(windowed_target())));
    const std::string masked = "db=postgresql://<REDACTED>";
    EXPECT_EQ(snapshot.ui.nodes[0].value, "value " + (redact ? masked : cut_url) + "\u2026");
    // The same text without a cut mark is left alone by the collector in both rounds.
    EXPECT_EQ(snapshot.ui.nodes[1].value, "whole " + cut_url);
    EXPECT_EQ(snapshot.logs.entries[0].message, "cut " + (redact ? masked : cut_url));
    EXPECT_EQ(snapshot.logs.entries[1].message, "whole " + cut_url);
  }
}

TEST_F(CollectorFixture, ChildOutputJoinsTheLogsBeforeTheFiles) {
  auto buffer = new_run_log_buffer();
  push_captured_line(*buffer, "stdout", "child line");
  LogTail tail;
  tail.entries.push_back(model::LogEntry{{}, model::LogLevel::info, "app.log", "file line", {}});
  tail.total_count = 1;
  sources.tail = tail;
  request.log_paths = {"app.log"};
  // A label target has no process, yet the child's output is still added to its logs.
  NativeCollector collector = with_child_output(
      NativeCollector(NativeCaptureTarget::of_label("child"), true, sources), buffer);
  // One count for the test and one for the collector: passing through with_child_output leaves no
  // further owner behind.
  EXPECT_EQ(buffer.use_count(), 2);
  ASSERT_TRUE(collector.collect(request, snapshot));
  ASSERT_EQ(snapshot.logs.entries.size(), 2u);
  EXPECT_EQ(snapshot.logs.entries[0].message, "child line");
  EXPECT_EQ(snapshot.logs.entries[1].message, "file line");
  // One child line plus the one the file tail reports.
  EXPECT_EQ(snapshot.logs.total_count, 2u);
  EXPECT_EQ(collector.name(), "native");
}

}  // namespace
}  // namespace vistrel::native
