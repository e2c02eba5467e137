/*
 * Checks encoding detection and decoding with tables of raw bytes, then round-trips one mixed text
 * through both UTF-16 byte orders. Literals holding zero bytes carry the s suffix, because a
 * std::string built from a plain literal would stop at the first zero.
 */
#include "base/text_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/test_text_encoding.hpp"

namespace vistrel::base {
namespace {

using namespace std::string_literals;

TEST(TextEncoding, LeadingBytesTellTheEncoding) {
  struct Case {
    std::string leading;
    bool complete;
    std::optional<DetectedEncoding> detected;
  };
  const DetectedEncoding utf8{};
  const DetectedEncoding little{TextEncoding::utf16le, 0};
  const DetectedEncoding big{TextEncoding::utf16be, 0};
  // Two rows mark the edge of the 16-byte probe: AC 20 after two ASCII units breaks the pattern,
  // but after eight units it lies beyond the probe and changes nothing.
  const std::vector<Case> cases = {
      {"", true, utf8},
      {"", false, std::nullopt},
      {"\xEF\xBB\xBFx", false, DetectedEncoding{TextEncoding::utf8, 3}},
      {"\xFF\xFE", false, DetectedEncoding{TextEncoding::utf16le, 2}},
      {"\xFE\xFFx", true, DetectedEncoding{TextEncoding::utf16be, 2}},
      {"\xEF\xBB", false, std::nullopt},
      {"\xEF\xBB", true, utf8},
      {"\xFE", false, std::nullopt},
      {"a\0b\0"s, false, little},
      {"\0a\0b"s, false, big},
      {"a\0"s, false, std::nullopt},
      {"\0a\0"s, false, std::nullopt},
      {"a\0"s, true, utf8},
      {"ab", false, utf8},
      {"a\n", false, utf8},
      {"\xE9\0z\0"s, true, little},
      {"a\0b\0\xAC\x20"s, true, utf8},
      {"a\0b\0c\0d\0e\0f\0g\0h\0\xAC\x20"s, true, little},
      {"\0\0\0\0"s, true, utf8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_text_encoding(c.leading, c.complete), c.detected)
        << ::testing::PrintToString(c.leading) << (c.complete ? " complete" : " so far");
  }
}

TEST(TextEncoding, DecodesToUtf8WithReplacementCharacters) {
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    std::string text;
  };
  // The literal is split after \xD8 because the following 'a' would be read as another hex digit.
  // That row holds a high surrogate with no low one after it.
  const std::vector<Case> cases = {
      {"ok \xff", TextEncoding::utf8, "ok \uFFFD"},
      {"p\0w\0\r\0\n\0"s, TextEncoding::utf16le, "pw\r\n"},
      {"\0p\0\xFC"s, TextEncoding::utf16be, "p\u00fc"},
      {"\x3D\xD8\x00\xDE"s, TextEncoding::utf16le, "\U0001F600"},
      {"\x3D\xD8"
       "a\0"s,
       TextEncoding::utf16le, "\uFFFDa"},
      {"a\0b"s, TextEncoding::utf16le, "a\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_text(c.bytes, c.encoding), c.text) << ::testing::PrintToString(c.bytes);
  }
  // The text mixes one- to four-byte characters and must end in a line feed for the ends_with
  // check below.
  const std::string text = "2024-05-01 \u00fc\u20ac \U0001F600\n";
  for (auto encoding : {TextEncoding::utf16le, TextEncoding::utf16be}) {
    std::string bytes = testing::encoded(text, encoding, false);
    EXPECT_EQ(decode_text(bytes, encoding), text);
    EXPECT_EQ(line_feed_bytes(encoding).size(), code_unit_bytes(encoding));
    EXPECT_TRUE(bytes.ends_with(line_feed_bytes(encoding)));
  }
}

}  // namespace
}  // namespace vistrel::base
