/*
 * Checks both states of Result through a function that halves even numbers and fails on odd ones,
 * then the void form, where a default-constructed object means success.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vistrel::base {
namespace {

Result<int, std::string> halve(int n) {
  if (n % 2 != 0) return fail(std::string("odd"));
  return n / 2;
}

TEST(Result, HoldsValueOrError) {
  auto ok = halve(4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 2);
  auto bad = halve(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "odd");
}

TEST(Result, VoidResultCarriesOnlyAnError) {
  Result<void, std::string> ok;
  EXPECT_TRUE(ok);
  Result<void, std::string> bad = fail(std::string("no"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
}

}  // namespace
}  // namespace vistrel::base
