/*
 * Checks the exact wording of an error with and without a subject, and which subject stays when
 * two are given.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

namespace vistrel::base {
namespace {

TEST(OsError, NamesItsSubjectBeforeTheSystemText) {
  const OsError missing{2, "No such file or directory"};
  EXPECT_EQ(missing.text(), "No such file or directory (os error 2)");
  // The error is passed by value, so `missing` still has no subject for the next check.
  EXPECT_EQ(about(missing, "/var/log/app.log").text(),
            "`/var/log/app.log`: No such file or directory (os error 2)");
  EXPECT_EQ(about(about(missing, "store"), "store/snapshots").subject, "store")
      << "the subject named nearest to the failure stays";
  EXPECT_EQ(naming_subject("snap.json", "EOF while parsing a value at line 1 column 0"),
            "`snap.json`: EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace vistrel::base
