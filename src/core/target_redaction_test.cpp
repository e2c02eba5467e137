#include "core/target_redaction.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vistrel::core {
namespace {

using model::TargetEntry;
using model::TargetKind;

TEST(RedactTargetEntries, MasksTitlesAndUrlsAndKeepsHarmlessRows) {
  std::vector<TargetEntry> rows = {
      {"cdp:AB", TargetKind::cdp, "Sign in password=Zq8xLv6Kq",
       "http://app/cb?access_token=Zq8xLv6Kq#id_token=Zq8xLv6Kq", std::nullopt,
       "ws://127.0.0.1:9222/devtools/page/AB"},
      {"cdp:ws://127.0.0.1:9/x?token=Zq8xLv6Kq", TargetKind::cdp, "http://bob:Zq8xLv6Kq@app/",
       "page", std::nullopt, "ws://127.0.0.1:9/x?token=Zq8xLv6Kq"},
      {"native:pid-42-hwnd-0x1", TargetKind::native, "Editor - notes.txt", "editor.exe", 42},
  };
  const TargetEntry harmless = rows[2];
  redact_target_entries(rows);
  EXPECT_EQ(rows[0], (TargetEntry{"cdp:AB", TargetKind::cdp, "Sign in password=<REDACTED>",
                                  "http://app/cb?access_token=<REDACTED>#id_token=<REDACTED>",
                                  std::nullopt, "ws://127.0.0.1:9222/devtools/page/AB"}));
  EXPECT_EQ(rows[1], (TargetEntry{"cdp:ws://127.0.0.1:9/x?token=<REDACTED>", TargetKind::cdp,
                                  "http://<REDACTED>@app/", "page", std::nullopt,
                                  "ws://127.0.0.1:9/x?token=<REDACTED>"}));
  EXPECT_EQ(rows[2], harmless);
}

}  // namespace
}  // namespace vistrel::core
