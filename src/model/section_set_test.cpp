/*
 * Checks parse_sections with two tables, one of accepted lists with their flags and one of refused
 * lists with the exact message.
 */
#include "model/section_set.hpp"

#include <gtest/gtest.h>

namespace vistrel::model {
namespace {

// Relies on the member defaults, which switch on all four sections.
constexpr SectionSet ALL{};
constexpr SectionSet UI{true, false, false, false};

struct SectionCase {
  std::string_view list;
  SectionSet expected;
};

TEST(ParseSections, AcceptsWordsInAnyAsciiCase) {
  // Repeated words and empty pieces are harmless as long as one word remains. `all,bogus` passes
  // because parsing stops at `all`. The escapes show that trimming also covers blanks outside
  // ASCII.
  const SectionCase cases[] = {
      {"", ALL},
      {"   \t", ALL},
      {"all", ALL},
      {"ALL", ALL},
      {" All ", ALL},
      {"ui", UI},
      {"UI, Logs", {true, true, false, false}},
      {"log,net,store", {false, true, true, true}},
      {"storage", {false, false, false, true}},
      {"network", {false, false, true, false}},
      {"ui,ui,UI", UI},
      {"ui,,logs", {true, true, false, false}},
      {"ui,", UI},
      {",ui", UI},
      {"ui,all", ALL},
      {"all,bogus", ALL},
      {"\u00a0ui\u3000", UI},
      {"\u2028 ui ,\u0085", UI},
  };
  for (const auto& c : cases) {
    auto parsed = parse_sections(c.list);
    // Leaves the test on failure, so the dereference below can't touch a missing value; error() is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(parsed.has_value()) << c.list << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.list;
  }
}

TEST(ParseSections, RefusesUnknownPiecesAndEmptyLists) {
  // Order matters: `bogus,all` fails at its first piece. Messages quote the piece lower-cased in
  // ASCII only, so `Network2` turns into `network2` but `Ä` stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {",", "at least one section must be enabled"},
      {",,", "at least one section must be enabled"},
      {" , , ", "at least one section must be enabled"},
      {"bogus,all", "unknown section `bogus` (expected one of: ui, logs, network, storage, all)"},
      {"Network2", "unknown section `network2` (expected one of: ui, logs, network, storage, all)"},
      {"u i", "unknown section `u i` (expected one of: ui, logs, network, storage, all)"},
      {"ui;logs", "unknown section `ui;logs` (expected one of: ui, logs, network, storage, all)"},
      {"nets", "unknown section `nets` (expected one of: ui, logs, network, storage, all)"},
      {"ui,Ä", "unknown section `Ä` (expected one of: ui, logs, network, storage, all)"},
  };
  for (const auto& [list, message] : cases) {
    auto parsed = parse_sections(list);
    ASSERT_FALSE(parsed.has_value()) << list;
    EXPECT_EQ(parsed.error(), message) << list;
  }
}

}  // namespace
}  // namespace vistrel::model
