/*
 * Checks the writer against exact text and then against the reader. One helper writes a fixed
 * document for both layouts, and tables cover escaping and number forms. What was written is
 * parsed again, so the two sides must agree on strings, number kinds and key order.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.hpp"

namespace vistrel::json {
namespace {

// Mixes empty and filled containers, and puts an object and an array side by side in a list, so
// that commas and indentation after a closing bracket are exercised too.
void write_sample(Writer& writer) {
  writer.begin_object();
  writer.key("empty_list");
  writer.begin_array();
  writer.end_array();
  writer.key("empty_map");
  writer.begin_object();
  writer.end_object();
  writer.key("list");
  writer.begin_array();
  writer.unsigned_integer(18446744073709551615u);
  writer.begin_object();
  writer.key("k");
  writer.string("v");
  writer.end_object();
  writer.begin_array();
  // The minimum is written as a difference because 9223372036854775808 alone does not fit a signed
  // 64-bit literal.
  writer.integer(-9223372036854775807 - 1);
  writer.end_array();
  writer.end_array();
  writer.key("flag");
  writer.boolean(false);
  writer.key("none");
  writer.null();
  writer.key("ratio");
  writer.number(0.5);
  writer.end_object();
}

TEST(Writer, LaysOutPrettyDocumentsWithTwoSpaceIndent) {
  std::string out;
  Writer writer(out, Writer::Layout::pretty);
  write_sample(writer);
  EXPECT_EQ(out,
            "{\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"list\": [\n"
            "    18446744073709551615,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    },\n"
            "    [\n"
            "      -9223372036854775808\n"
            "    ]\n"
            "  ],\n"
            "  \"flag\": false,\n"
            "  \"none\": null,\n"
            "  \"ratio\": 0.5\n"
            "}");
}

TEST(Writer, LaysOutCompactDocumentsWithoutWhitespace) {
  // The text already present must survive, since the writer appends.
  std::string out = "prefix ";
  Writer writer(out, Writer::Layout::compact);
  write_sample(writer);
  EXPECT_EQ(
      out,
      "prefix {\"empty_list\":[],\"empty_map\":{},\"list\":[18446744073709551615,{\"k\":\"v\"},"
      "[-9223372036854775808]],\"flag\":false,\"none\":null,\"ratio\":0.5}");
}

TEST(Writer, WritesTopLevelScalars) {
  std::string out;
  Writer writer(out);
  writer.string("a");
  EXPECT_EQ(out, "\"a\"");
  EXPECT_EQ(to_json_text(Value(), Writer::Layout::pretty), "null");
  EXPECT_EQ(to_json_text(Value(Value::Array{}), Writer::Layout::pretty), "[]");
}

TEST(Writer, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Each maximal invalid stretch becomes one U+FFFD. E2 82 is a good start cut short and gives
  // one, while in ED A0 80 the second byte is not allowed after ED, so each byte gives its own.
  // The literal after \xFF is split because b would be read as another hex digit, and the length 8
  // keeps the embedded zero byte.
  const Case cases[] = {
      {"plain / \x7F \xC3\xA9 \xF0\x9F\x98\x80", "\"plain / \x7F \xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\"\\", R"("\"\\")"},
      {std::string("\b\t\n\f\r\0\x1B\x1F", 8), R"("\b\t\n\f\r\u0000\u001b\u001f")"},
      {"", "\"\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string(c.text), c.written) << c.text;
    auto read_back = parse_value(c.written);
    ASSERT_TRUE(read_back) << c.written;
  }
  EXPECT_EQ(*parse_value(json_string(std::string("\"\\\b\x01", 4)))->as_string(), "\"\\\b\x01");
}

TEST(NumberText, WritesTheShortestRoundTripForm) {
  struct Case {
    double number;
    std::string text;
  };
  // The rows sit on both sides of the switch in notation: 1e-5 is fixed and 9.999e-6 is not,
  // 9999999999999998.0 is fixed and 1e16 is not.
  const Case cases[] = {
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},
      {9.999e-6, "9.999e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {1.2345e20, "1.2345e+20"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.number), c.text) << c.text;
    // Infinity and NaN are written as null, which does not read back as a number.
    if (std::isfinite(c.number)) {
      EXPECT_EQ(parse_value(c.text)->as_f64(), c.number) << c.text;
    }
  }
}

TEST(Value, ReadsBackWhatItWroteInBothLayouts) {
  const std::string documents[] = {
      R"({"b":[1,-2,3.5,1e+300,"x\u0001\"",true,null,{}],"a":{"c":[[]],"d":-0.0},"":""})",
      R"([18446744073709551615,-9223372036854775808,18446744073709551616,0.1,"\u00e9"])",
      R"("top")",
  };
  for (const std::string& document : documents) {
    auto value = parse_value(document);
    ASSERT_TRUE(value) << document;
    for (auto layout : {Writer::Layout::pretty, Writer::Layout::compact}) {
      const std::string written = to_json_text(*value, layout);
      auto again = parse_value(written);
      ASSERT_TRUE(again) << written;
      // Compares with the parsed value and not with the input text, because parsing sorts the keys
      // and decodes escapes. The uint64 maximum plus one comes back as a double both times.
      EXPECT_EQ(*again, *value) << written;
      // Writing the reread value must give the same bytes, which also catches a lost sign on -0.0,
      // since 0.0 and -0.0 compare equal.
      EXPECT_EQ(to_json_text(*again, layout), written);
    }
  }
}

TEST(Value, KeepsNumberKindsApartAndOrdersKeys) {
  // An int and a double land in different alternatives, so they differ even when numerically
  // equal.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(-1).kind(), Value::Kind::negative_integer);
  EXPECT_EQ(Value(1).kind(), Value::Kind::unsigned_integer);
  EXPECT_EQ(Value(std::int64_t{5}).as_u64(), 5u);
  EXPECT_EQ(Value(-5).as_u64(), std::nullopt);
  EXPECT_EQ(Value(UINT64_MAX).as_i64(), std::nullopt);
  EXPECT_EQ(Value(-5).as_f64(), -5.0);
  EXPECT_EQ(Value("x").as_f64(), std::nullopt);
  // Given out of order on purpose: B is 0x42 and sorts before a, 0x61.
  Value object(Value::Object{{"b", 1}, {"a", true}, {"B", "x"}});
  EXPECT_EQ(to_json_text(object), R"({"B":"x","a":true,"b":1})");
  EXPECT_EQ(object.find("a")->as_bool(), true);
  EXPECT_EQ(object.find("c"), nullptr);
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

}  // namespace
}  // namespace vistrel::json
