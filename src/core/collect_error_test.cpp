/*
 * Pins the wording of collector errors and the way a subject is attached to them. The texts are
 * compared in full, so a change of punctuation in text() fails here too.
 */
#include "core/collect_error.hpp"

#include <gtest/gtest.h>

namespace vistrel::core {
namespace {

TEST(CollectError, EachKindHasItsOneTextForm) {
  struct Case {
    CollectError error;
    const char* text;
  };
  // One row for each of the eight kinds; a new kind needs a row here. Other is the one that shows
  // its message bare.
  const Case cases[] = {
      {CollectError::denied("tarn-mux", "protected by ADR-006 proxy denylist"),
       "refused to inspect ADR-006 denied target `tarn-mux`: protected by ADR-006 proxy denylist"},
      {CollectError::not_found("no window titled `x`"), "target not found: no window titled `x`"},
      {CollectError::timeout("native-uia", 250), "collector `native-uia` timed out after 250ms"},
      {CollectError::connection("refused"), "connection failed: refused"},
      {CollectError::protocol("bad frame"), "protocol error: bad frame"},
      {CollectError::unsupported("UI Automation"), "unsupported operation: UI Automation"},
      {CollectError::io(base::OsError{2, "No such file or directory"}),
       "I/O error: No such file or directory (os error 2)"},
      {CollectError::other("plain words"), "plain words"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    // The free function has to agree with the member, as both are open to callers.
    EXPECT_EQ(fmt_collect_error(c.error), c.text);
  }
}

TEST(CollectError, OnlyAnIoErrorTakesASubjectAndTheNearestOneStays) {
  const base::OsError missing{2, "No such file or directory"};
  EXPECT_EQ(CollectError::io(missing).about("app.log").text(),
            "I/O error: `app.log`: No such file or directory (os error 2)");
  // The error already names `logs/app.log`, so the later and less exact `app.log` must not replace
  // it.
  EXPECT_EQ(CollectError::io(base::about(missing, "logs/app.log")).about("app.log").text(),
            "I/O error: `logs/app.log`: No such file or directory (os error 2)");
  EXPECT_EQ(CollectError::not_found("no process").about("app").text(),
            "target not found: no process");
}

}  // namespace
}  // namespace vistrel::core
