/*
 * Checks how a TargetRouter turns requests into plans or refusals, and how detected ports are
 * merged. The first two tests are tables: each row fills a fresh request, calls plan_capture and
 * compares the plan's fields or the start of the error text. No plan is run here, so the tests
 * cover the choice of route and not the capture itself.
 */
#include "cli/router.hpp"

#include <gtest/gtest.h>

#include "base/path_text.hpp"

namespace vistrel::cli {
namespace {

// The first four fields are the input and the rest the expected plan. An absent endpoint means no
// CDP collector, and an absent native_label means no native one.
struct PlanCase {
  std::optional<std::string> target;
  std::optional<std::string> cdp;
  std::vector<base::Path> logs;
  std::vector<base::Path> storage;
  // Expected: the CDP endpoint and query, the label-only native label, the head's label and kind.
  std::optional<std::string> endpoint;
  std::optional<std::string> query;
  std::optional<std::string> native_label;
  std::string meta_label;
  model::TargetKind kind;
};

TEST(Router, PlansRoutesThatNeedNoSystemLookup) {
  using model::TargetKind;
  const std::vector<PlanCase> cases = {
      {std::nullopt,
       std::nullopt,
       {"/var/log/app.log"},
       {},
       std::nullopt,
       std::nullopt,
       "app.log",
       "app.log",
       TargetKind::native},
      {"  ",
       " ",
       {},
       {"data/Local Storage"},
       std::nullopt,
       std::nullopt,
       "Local Storage",
       "Local Storage",
       TargetKind::native},
      {" HTTP://127.0.0.1:9222 ",
       std::nullopt,
       {},
       {},
       "HTTP://127.0.0.1:9222",
       std::nullopt,
       std::nullopt,
       "",
       TargetKind::cdp},
      {"Cdp: 9222", std::nullopt, {}, {}, "9222", std::nullopt, std::nullopt, "", TargetKind::cdp},
      {"cdp:localhost:9222",
       std::nullopt,
       {"/"},
       {"/srv/store"},
       "localhost:9222",
       std::nullopt,
       "store",
       "",
       TargetKind::cdp},
      {"cdp:checkout", "9222", {"a.log"}, {}, "9222", "checkout", "checkout", "", TargetKind::cdp},
      {"http://x/", " 9222 ", {}, {}, "9222", "http://x/", std::nullopt, "", TargetKind::cdp},
      {std::nullopt, "9222", {"a.log"}, {}, "9222", std::nullopt, "a.log", "", TargetKind::cdp},
  };
  TargetRouter router(1);
  for (const auto& c : cases) {
    core::CaptureRequest request;
    request.target = c.target;
    request.cdp = c.cdp;
    request.log_paths = c.logs;
    request.storage_dirs = c.storage;
    auto plan = router.plan_capture(request);
    // An assertion rather than an expectation, since the lines below read the plan and must not
    // run without one.
    ASSERT_TRUE(plan.has_value()) << plan.error().text();
    EXPECT_EQ(plan->cdp ? std::optional(plan->cdp->endpoint) : std::nullopt, c.endpoint);
    EXPECT_EQ(plan->cdp ? plan->cdp->query : std::nullopt, c.query);
    // Both sides must agree before the block below dereferences c.native_label.
    ASSERT_EQ(plan->native.has_value(), c.native_label.has_value());
    if (plan->native) {
      EXPECT_FALSE(plan->native->resolved.has_value());
      EXPECT_EQ(plan->native->label, *c.native_label);
      EXPECT_TRUE(plan->native->skip_uia);
    }
    EXPECT_EQ(plan->meta.label, c.meta_label);
    EXPECT_EQ(plan->meta.kind, c.kind);
  }
}

TEST(Router, RefusesBeforeLookingAtAnything) {
  TargetRouter router(1);
  using Fill = void (*)(core::CaptureRequest&);
  // The lambdas capture nothing, which lets them convert to the plain function pointer Fill. The
  // row with an empty body leaves the request untouched, to get the message for no target at all.
  // The refused selector is quoted trimmed: " tarn-mux " is reported as `tarn-mux`.
  const std::vector<std::pair<Fill, std::string>> cases = {
      {[](core::CaptureRequest& r) { r.target = " tarn-mux "; },
       "refused to inspect ADR-006 denied target `tarn-mux`"},
      {[](core::CaptureRequest& r) { r.cdp = "ws://127.0.0.1:1/tarn-mux"; },
       "refused to inspect ADR-006 denied target `ws://127.0.0.1:1/tarn-mux`"},
      {[](core::CaptureRequest& r) { r.log_paths = {"/opt/tools/tarn-mux/app.log"}; },
       "refused to inspect ADR-006 denied target"},
      {[](core::CaptureRequest&) {},
       "target not found: no target specified; pass a target name/ID, --cdp <endpoint>, "
       "--pid <pid>, --log <path>, or --storage-dir <path>"},
      {[](core::CaptureRequest& r) { r.target = "CDP:   "; },
       "target not found: empty `cdp:` selector"},
      {[](core::CaptureRequest& r) { r.target = "native:pid-12-hwnd-0x0"; },
       "target not found: invalid native target id `native:pid-12-hwnd-0x0`"},
  };
  for (const auto& [fill, message] : cases) {
    core::CaptureRequest request;
    fill(request);
    auto plan = router.plan_capture(request);
    ASSERT_FALSE(plan.has_value());
    // Only the start is compared, so a row may leave the end of its message open, as the log path
    // row does.
    EXPECT_EQ(plan.error().text().substr(0, message.size()), message);
  }
}

// Port 9222 is already held and is not repeated, 9444 is new and goes to the end, and the text
// that is no endpoint adds nothing. The ports held before keep their order.
TEST(Router, AddsDetectedPortsOnce) {
  std::vector<std::uint16_t> ports{9222, 9333};
  std::vector<model::TargetEntry> rows(3);
  rows[0].cdp_endpoint = "http://127.0.0.1:9222";
  rows[1].cdp_endpoint = "http://127.0.0.1:9444";
  rows[2].cdp_endpoint = "not an endpoint";
  append_detected_ports(ports, rows);
  EXPECT_EQ(ports, (std::vector<std::uint16_t>{9222, 9333, 9444}));
}

}  // namespace
}  // namespace vistrel::cli
