#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vistrel::json {
namespace {

std::string outcome(const ReadResult<Value>& result) {
  return result ? "ok" : result.error().text();
}

struct Case {
  std::string input;
  std::string expected;
};

std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(ReaderSyntax, RefusesMalformedDocumentsWithTheirPositions) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tRue", "expected ident at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"a\xFF\xFE\"b", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xFF\\x\"", "invalid unicode code point at line 1 column 2"},
      {"\"ab\xC3(\x01\"", "invalid unicode code point at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e400 ", "number out of range at line 1 column 8"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"[1,\n]", "trailing comma at line 2 column 1"},
      {"[1\n", "EOF while parsing a list at line 2 column 0"},
      {repeat("[", 128), "recursion limit exceeded at line 1 column 128"},
      {repeat("{\"a\":", 127) + "{", "recursion limit exceeded at line 1 column 636"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_value(c.input)), c.expected) << c.input;
  }
}

TEST(ReaderSyntax, AcceptsWellFormedEdgeDocuments) {
  const std::string inputs[] = {
      " \t\r\n{} \n",
      repeat("[", 127) + repeat("]", 127),
      "0e99999999999",
      "-1e-99999999999",
      "1e-400",
      "\"\\uD83D\\uDE00 \\u00e9 \\/\"",
      "[\"\xF0\x9F\x98\x80\", \"\xE2\x82\xAC\"]",
      "{\"a\":{\"b\":[true,false,null,-1,1.5,\"\"]}}",
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(outcome(parse_value(input)), "ok") << input;
  }
}

TEST(ReaderValues, ShowsFoundStringsWithTheirSpecialCharactersEscaped) {
  Reader reader(R"("a\"b\\c\n\t\u001b\u0000 \u00e9\u00a0\u0301")");
  EXPECT_EQ(reader.read_u16().error().message,
            "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1b}\\0 \xC3\xA9\\u{a0}\\u{301}\", "
            "expected u16");
}

TEST(ReaderValues, ClassifiesNumbers) {
  struct NumberCase {
    std::string input;
    Value::Kind kind;
  };
  const NumberCase cases[] = {
      {"0", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"18446744073709551616", Value::Kind::floating},
      {"-1", Value::Kind::negative_integer},
      {"-9223372036854775808", Value::Kind::negative_integer},
      {"-9223372036854775809", Value::Kind::floating},
      {"-0", Value::Kind::floating},
      {"1.0", Value::Kind::floating},
      {"1e3", Value::Kind::floating},
      {"1E-3", Value::Kind::floating},
  };
  for (const NumberCase& c : cases) {
    auto value = parse_value(c.input);
    ASSERT_TRUE(value) << c.input;
    EXPECT_EQ(value->kind(), c.kind) << c.input;
  }
  EXPECT_EQ(parse_value("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_EQ(parse_value("18446744073709551615")->as_u64(), UINT64_MAX);
  EXPECT_EQ(parse_value("18446744073709551616")->as_f64(), 18446744073709551616.0);
  EXPECT_EQ(parse_value("0.1")->as_f64(), 0.1);
  EXPECT_EQ(parse_value("1.7976931348623157e308")->as_f64(), 1.7976931348623157e308);
  EXPECT_EQ(parse_value("5e-324")->as_f64(), 5e-324);
  EXPECT_TRUE(std::signbit(*parse_value("-0")->as_f64()));
  EXPECT_TRUE(std::signbit(*parse_value("-1e-400")->as_f64()));
}

TEST(ReaderValues, DecodesStringsAndKeepsTheLaterOfRepeatedKeys) {
  auto value = parse_value(R"({"b":1,"a":"x\u00e9\ud83d\ude00\n","b":2})");
  ASSERT_TRUE(value);
  const Value expected(Value::Object{{"a", "x\xC3\xA9\xF0\x9F\x98\x80\n"}, {"b", 2}});
  EXPECT_EQ(*value, expected);

  auto nested = parse_value(R"([{"a":[1,{"b":[]}],"a":{"c":[2,{}]}},[[]],{}])");
  ASSERT_TRUE(nested);
  const Value later(Value::Object{{"c", Value::Array{2, Value::Object{}}}});
  EXPECT_EQ(*nested, Value(Value::Array{Value::Object{{"a", later}}, Value::Array{Value::Array{}},
                                        Value::Object{}}));
}

TEST(ReaderValues, ReplacesLoneSurrogatesWhenAsked) {
  const ReaderOptions lenient{128, true};
  const Case cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto value = parse_value(c.input, lenient);
    ASSERT_TRUE(value) << c.input;
    EXPECT_EQ(*value->as_string(), c.expected) << c.input;
  }
}

TEST(ReaderValues, HonoursTheDepthLimitOfTheCaller) {
  const ReaderOptions deep{600, false};
  EXPECT_EQ(outcome(parse_value(repeat("[", 599) + repeat("]", 599), deep)), "ok");
  EXPECT_EQ(outcome(parse_value(repeat("[", 600), deep)),
            "recursion limit exceeded at line 1 column 600");
  for (std::uint32_t limit : {0u, 1u}) {
    EXPECT_EQ(outcome(parse_value("1", {limit, false})), "ok");
    EXPECT_EQ(outcome(parse_value(" {}", {limit, false})),
              "recursion limit exceeded at line 1 column 2");
  }
}

TEST(ReaderValues, KeepsTheTextOfOneMemberAndRefusesItAsTheWholeReadWould) {
  std::optional<std::string_view> kept;
  auto value =
      parse_value_keeping(R"({"id":3, "result": {"a":[1, "\u00e9"]} ,"x":1})", {}, "result", kept);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, parse_value(R"({"id":3,"result":null,"x":1})").value());
  EXPECT_EQ(kept, R"({"a":[1, "\u00e9"]})");
  const std::pair<std::string, std::optional<std::string_view>> texts[] = {
      {R"({"result":1,"result":"later"})", R"("later")"},
      {R"({"error":{"result":1}})", std::nullopt},
      {R"([{"result":1}])", std::nullopt},
      {"7", std::nullopt},
  };
  for (const auto& [input, expected] : texts) {
    auto read = parse_value_keeping(input, {}, "result", kept);
    EXPECT_TRUE(read) << input;
    EXPECT_EQ(kept, expected) << input;
  }
  const std::string refused[] = {
      "[1,]",
      "{\"a\":1,}",
      "1e400",
      "\"\\uDC00\"",
      "[1",
      repeat("[", 127),
      repeat("{\"a\":", 126) + "{}" + repeat("}", 126),
  };
  for (const std::string& member : refused) {
    std::string input = "{\"result\":" + member + "}";
    EXPECT_EQ(outcome(parse_value_keeping(input, {}, "result", kept)), outcome(parse_value(input)))
        << input;
    EXPECT_NE(outcome(parse_value(input)), "ok") << input;
  }
}

TEST(ReaderValues, PeeksAtTheNextKindAndReadsStringsInPlace) {
  const std::string input = R"([ null, true, -1, "a\u00e9", "plain", {}, [] ])";
  Reader reader(input);
  const Reader::Next expected[] = {
      Reader::Next::null,   Reader::Next::boolean, Reader::Next::number, Reader::Next::string,
      Reader::Next::string, Reader::Next::object,  Reader::Next::array};
  std::vector<std::string_view> texts;
  std::size_t seen = 0;
  auto read = reader.read_seq("a sequence", [&](Reader& element) -> Status {
    EXPECT_EQ(element.peek_next(), expected[seen]) << seen;
    if (expected[seen++] != Reader::Next::string) return element.skip_value();
    auto text = element.read_string_view();
    EXPECT_EQ(text.value(), seen == 4 ? "a\u00e9" : "plain");
    texts.push_back(*text);
    return {};
  });
  EXPECT_TRUE(read);
  EXPECT_EQ(seen, 7u);
  // Only the escaped text needed a copy.
  EXPECT_EQ(texts[1].data(), input.data() + input.find("plain"));
  EXPECT_EQ(Reader(" ]").peek_next(), Reader::Next::none);
  EXPECT_EQ(Reader("").peek_next(), Reader::Next::none);
  EXPECT_EQ(Reader("-").peek_next(), Reader::Next::number);
}

TEST(ReaderSkip, SkipsAnyWellFormedValueWithoutDepthLimit) {
  const std::string deep = repeat("[{\"k\":", 100000) + "1" + repeat("}]", 100000);
  Reader reader(deep);
  EXPECT_TRUE(reader.skip_value());
  EXPECT_TRUE(reader.finish());
}

TEST(ReaderSkip, YieldsTheRawTextOfASkippedValue) {
  Reader reader(" \n[1, {\"a\": \"\\u00e9\"}] ,");
  auto raw = reader.read_raw();
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, R"([1, {"a": "\u00e9"}])");
  EXPECT_EQ(reader.finish().error().text(), "trailing characters at line 2 column 22");
  Reader broken("[1,");
  EXPECT_EQ(broken.read_raw().error().text(), "EOF while parsing a value at line 1 column 3");
}

TEST(ReaderSkip, ChecksSyntaxButNotTheTextOfSkippedStrings) {
  const Case cases[] = {
      {"[1,2,{\"a\":[]}]", "ok"},
      {"\"\\uDC00\xFF\"", "ok"},
      {"1e999", "ok"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":]}", "expected value at line 1 column 6"},
      {"[{]", "key must be a string at line 1 column 3"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
      {"[[", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"-", "invalid number at line 1 column 1"},
      {"1.", "invalid number at line 1 column 2"},
      {"1e", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\x1F\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    Reader reader(c.input);
    auto skipped = reader.skip_value();
    EXPECT_EQ(skipped ? "ok" : skipped.error().text(), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace vistrel::json
