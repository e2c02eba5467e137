#include "cdp/sections/page_meta.hpp"

#include <gtest/gtest.h>

#include "json/reader.hpp"

namespace vistrel::cdp {
namespace {

json::Value parse(std::string_view text) { return json::parse_value(text).value(); }

using Viewport = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

TEST(PageMeta, ReadsTheLayoutViewport) {
  const std::pair<const char*, Viewport> cases[] = {
      // Recorded from headless Chromium (shortened).
      {R"({"layoutViewport":{"pageX":0,"pageY":0,"clientWidth":780,"clientHeight":437},"cssLayoutViewport":{"pageX":0,"pageY":0,"clientWidth":780,"clientHeight":437}})",
       std::pair(780u, 437u)},
      {R"({"layoutViewport":{"clientWidth":1280.4,"clientHeight":719.5}})", std::pair(1280u, 720u)},
      {R"({"visualViewport":{"width":10,"height":1e12}})", std::pair(10u, 4294967295u)},
      {R"({"layoutViewport":{"clientWidth":0,"clientHeight":5}})", std::nullopt},
      {R"({"layoutViewport":{"clientWidth":"5","clientHeight":5}})", std::nullopt},
      {R"({"cssLayoutViewport":{},"layoutViewport":{"clientWidth":5,"clientHeight":5}})",
       std::nullopt},
  };
  for (const auto& [result, viewport] : cases) {
    EXPECT_EQ(layout_viewport(parse(result)), viewport) << result;
  }
}

TEST(PageMeta, AppliesPageInfoAndFillsABlankLabel) {
  model::TargetMeta meta;
  meta.label = "  ";
  meta.url = "http://head/";
  apply_page_info(parse(R"({"url":"","title":"","width":0,"height":600})"), meta);
  EXPECT_EQ(meta.url, "http://head/");
  EXPECT_EQ(meta.title, std::nullopt);
  EXPECT_EQ(meta.viewport, std::nullopt);
  fill_blank_label(meta);
  EXPECT_EQ(meta.label, "http://head/");

  model::TargetMeta page;
  apply_page_info(
      parse(R"({"url":"http://127.0.0.1/p","title":"Fixture shop","width":800,"height":600})"),
      page);
  EXPECT_EQ(page.viewport, std::pair(800u, 600u));
  fill_blank_label(page);
  EXPECT_EQ(page.label, "Fixture shop");

  // The target list's title, cut by the browser, gives way to the page's own.
  model::TargetMeta listed;
  listed.title = listed.label = "key=AKIALIQ6I7DE";
  apply_page_info(parse(R"({"title":"key=AKIALIQ6I7DEKX62WDL3 | more"})"), listed);
  EXPECT_EQ(listed.label, "key=AKIALIQ6I7DEKX62WDL3 | more");
  model::TargetMeta named;
  named.title = "Shop";
  named.label = "main window";
  apply_page_info(parse(R"({"title":"Shop - cart"})"), named);
  EXPECT_EQ(named.label, "main window");

  model::TargetMeta blank;
  blank.url = " ";
  fill_blank_label(blank);
  EXPECT_EQ(blank.label, "");
}

}  // namespace
}  // namespace vistrel::cdp
