/*
 * Checks the reading and writing of framed messages against in-memory streams. Reading tests run a
 * whole input through read_all, which turns each outcome into a short line of text and compares
 * the full list, so a case shows both the fault and where reading resumed after it. Writing tests
 * compare the exact bytes collected by a sink and count its flushes. The tables share one shape: a
 * name for the failure message, the input and the expected lines.
 */
#include "mcp/framing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/memory_stream.hpp"

namespace vistrel::mcp {
namespace {

std::string framing_name(Framing framing) {
  return framing == Framing::ContentLength ? "cl" : "nl";
}

// Gives the kind, then "cl" or "nl" for the framing, then the text, fault or limit; "eof" and "io"
// carry no framing. The last line relies on Io being the one alternative left, so a new outcome
// needs its own branch before it, or std::get throws.
std::string describe(const ReadOutcome& read) {
  if (auto* message = std::get_if<outcome::Message>(&read)) {
    return fmt::format("message {} {}", framing_name(message->framing), message->text);
  }
  if (std::holds_alternative<outcome::Eof>(read)) return "eof";
  if (auto* invalid = std::get_if<outcome::Invalid>(&read)) {
    return fmt::format("invalid {} {}", framing_name(invalid->framing), invalid->message);
  }
  if (auto* too_large = std::get_if<outcome::TooLarge>(&read)) {
    return fmt::format("too large {} {}", framing_name(too_large->framing), too_large->limit);
  }
  if (auto* utf8 = std::get_if<outcome::InvalidUtf8>(&read)) {
    return fmt::format("utf8 {} {}", framing_name(utf8->framing), utf8_error_text(utf8->error));
  }
  return "io " + std::get<outcome::Io>(read).error.message;
}

// Every outcome up to the end of input (or a stream error), read through buffers of `chunk`
// bytes so that lines and bodies straddle refills.
std::vector<std::string> read_all(const std::string& input, std::size_t chunk,
                                  std::uint64_t limit = DEFAULT_MAX_MESSAGE_BYTES,
                                  bool fail_at_end = false) {
  MemorySource source(input, chunk);
  if (fail_at_end) source.fail_at_end(base::OsError{5, "Input/output error"});
  // The same chunk size bounds the source's reads and is given to the reader, so a small value
  // forces refills in the middle of lines and bodies.
  BufferedReader reader(source, chunk);
  std::vector<std::string> outcomes;
  while (true) {
    const ReadOutcome read = read_message(reader, limit);
    outcomes.push_back(describe(read));
    // Invalid, TooLarge and InvalidUtf8 do not stop the loop, which is how recovery becomes
    // visible. The list therefore ends in "eof" or an "io" line.
    if (std::holds_alternative<outcome::Eof>(read) || std::holds_alternative<outcome::Io>(read)) {
      return outcomes;
    }
  }
}

// The count covers the Content-Length line, so 31 means that line and 30 extras. The blank line
// and the two-byte body `{}` are added on top.
std::string header_lines(std::size_t count) {
  std::string lines = "Content-Length: 2\r\n";
  for (std::size_t i = 1; i < count; ++i) lines += "X-Extra: b\r\n";
  return lines + "\r\n{}";
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

const std::vector<Case>& framing_cases() {
  // Some inputs sit on a boundary. "X: " is 3 bytes, so 4093 letters make a header line of 4096
  // and 4094 make 4097; both end in a bare line feed because a carriage return would count. The
  // first header line passes with 5000 blanks since the message limit applies to it. For a broken
  // UTF-8 sequence, a wrong byte after it gives "invalid" with the sequence's length, while text
  // that simply stops gives "incomplete".
  static const std::vector<Case> cases = {
      {"crlf line", "{\"a\":1}\r\n", {"message nl {\"a\":1}", "eof"}},
      {"blank lines skipped", "\n\r\n \t\f\n{}\n\n", {"message nl {}", "eof"}},
      {"vertical tabs are no blank", "\v\v\n", {"message nl \v\v", "eof"}},
      {"last line without line feed", "  {}", {"message nl {}", "eof"}},
      {"empty input", "", {"eof"}},
      {"length header", "Content-Length: 2\r\n\r\n{}", {"message cl {}", "eof"}},
      {"lower case, no blank", "\r\ncontent-length:2\n\n{}\n", {"message cl {}", "eof"}},
      {"blank before colon is no header",
       "Content-Length : 2\n\n{}",
       {"message nl Content-Length : 2", "message nl {}", "eof"}},
      {"content type opens a block",
       "Content-Type: application/json\r\n\r\n{}\n",
       {"invalid cl missing Content-Length header", "message nl {}", "eof"}},
      {"other headers ignored",
       "Content-Type: x\r\nContent-Length: 2\r\nX-Other: y\r\n \r\n{}",
       {"message cl {}", "eof"}},
      {"plus sign",
       "Content-Length: +12\r\n\r\n{\"a\":123456}",
       {"message cl {\"a\":123456}", "eof"}},
      {"body is not trimmed", "Content-Length: 4\r\n\r\n {} ", {"message cl  {} ", "eof"}},
      {"minus one",
       "Content-Length: -1\r\n\r\n",
       {"invalid cl invalid Content-Length `-1`", "eof"}},
      {"empty value",
       "Content-Length:   \r\n\r\n",
       {"invalid cl invalid Content-Length ``", "eof"}},
      {"lone plus", "Content-Length: +\r\n\r\n", {"invalid cl invalid Content-Length `+`", "eof"}},
      {"two plus signs",
       "Content-Length: ++1\r\n\r\n",
       {"invalid cl invalid Content-Length `++1`", "eof"}},
      {"past 64 bits",
       "Content-Length: 18446744073709551616\r\n\r\n",
       {"invalid cl invalid Content-Length `18446744073709551616`", "eof"}},
      {"largest 64-bit length is only too large",
       "Content-Length: 18446744073709551615\r\n\r\n{}",
       {"too large cl 1048576", "eof"}},
      {"non-UTF-8 value",
       "Content-Length: 1\xff\r\n\r\n",
       {"invalid cl non-UTF-8 Content-Length", "eof"}},
      {"duplicate length, rest read as messages",
       "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       {"invalid cl duplicate Content-Length header", "message nl {}", "eof"}},
      {"31 header lines", header_lines(31), {"message cl {}", "eof"}},
      {"32 header lines",
       header_lines(32),
       {"invalid cl too many header lines", "message nl {}", "eof"}},
      {"end inside headers",
       "Content-Length: 2\r\nX: y",
       {"invalid cl unexpected EOF inside Content-Length headers", "eof"}},
      {"short body",
       "Content-Length: 5\r\n\r\n{}",
       {"invalid cl unexpected EOF while reading Content-Length body", "eof"}},
      {"mixed framings",
       "{\"a\":1}\nContent-Length: 7\r\n\r\n{\"b\":2}{\"c\":3}\n",
       {"message nl {\"a\":1}", "message cl {\"b\":2}", "message nl {\"c\":3}", "eof"}},
      {"header line of 4096 bytes",
       "Content-Length: 2\r\nX: " + std::string(4093, 'a') + "\n\r\n{}",
       {"message cl {}", "eof"}},
      {"header line of 4097 bytes",
       "Content-Length: 2\r\nX: " + std::string(4094, 'a') + "\n\r\n{}",
       {"too large cl 4096", "message nl {}", "eof"}},
      {"first header line may be long",
       "Content-Length: 2" + std::string(5000, ' ') + "\r\n\r\n{}",
       {"message cl {}", "eof"}},
      {"invalid byte in line",
       "\"\xff\"\n",
       {"utf8 nl invalid utf-8 sequence of 1 bytes from index 1", "eof"}},
      {"truncated sequence before a byte",
       "\"\xe2\x82\"\n",
       {"utf8 nl invalid utf-8 sequence of 2 bytes from index 1", "eof"}},
      {"line ends inside a sequence",
       "\"ab\xe2\x82\n",
       {"utf8 nl incomplete utf-8 byte sequence from index 3", "eof"}},
      {"stray continuation at the end",
       "\"ab\x80\n",
       {"utf8 nl invalid utf-8 sequence of 1 bytes from index 3", "eof"}},
      {"invalid body",
       "Content-Length: 3\r\n\r\n\"\xc3\"",
       {"utf8 cl invalid utf-8 sequence of 1 bytes from index 1", "eof"}},
      {"body ends inside a sequence",
       "Content-Length: 2\r\n\r\n\"\xf0",
       {"utf8 cl incomplete utf-8 byte sequence from index 1", "eof"}},
  };
  return cases;
}

TEST(ReadMessage, FramingsFaultsAndRecoveryAtEveryChunkSize) {
  for (const Case& c : framing_cases()) {
    // Size 1 splits the input at every byte, 3 splits it at uneven places, and 65536 is larger
    // than any input in the table. The expected list is the same for all three, since outcomes
    // must not depend on how bytes arrive.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
      EXPECT_EQ(read_all(c.input, chunk), c.expected) << c.name << ", chunk " << chunk;
    }
  }
}

TEST(ReadMessage, LimitsExactlyAtAndPastTheMessageLimit) {
  const std::uint64_t limit = DEFAULT_MAX_MESSAGE_BYTES;
  // Two quotes and limit - 2 letters make exactly 1048576 bytes; the next string has one letter
  // more and so 1048577.
  const std::string at_limit = "\"" + std::string(limit - 2, 'x') + "\"";
  const std::string past_limit = "\"" + std::string(limit - 1, 'x') + "\"";
  // With its header this input is longer than the limit, yet it must pass, because the header and
  // the body are measured separately.
  const std::string body_at = fmt::format("Content-Length: {}\r\n\r\n{}", limit, at_limit);
  const std::string body_past = fmt::format("Content-Length: {}\r\n\r\n{}", limit + 1, past_limit);
  struct LimitCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  // The trailing `{}` shows that reading resumes directly after the refused line or body. In the
  // carriage return case the line is 1048576 bytes plus the CR, one too many. Without a line feed
  // the refused line runs to the end, so only "eof" follows.
  const LimitCase cases[] = {
      {"line at limit", at_limit + "\n{}", {"message nl " + at_limit, "message nl {}", "eof"}},
      {"carriage return counts",
       at_limit + "\r\n{}",
       {"too large nl 1048576", "message nl {}", "eof"}},
      {"line past limit, no line feed", past_limit, {"too large nl 1048576", "eof"}},
      {"body at limit", body_at + "{}", {"message cl " + at_limit, "message nl {}", "eof"}},
      {"body past limit is consumed",
       body_past + "{}",
       {"too large cl 1048576", "message nl {}", "eof"}},
  };
  for (const LimitCase& c : cases) {
    // The source gives at most 65536 bytes per read, so a message at the limit needs at least 16
    // reads and the limit is tested on a line collected in pieces.
    EXPECT_EQ(read_all(c.input, 65536, limit), c.expected) << c.name;
  }
}

TEST(ReadMessage, StreamErrorsEndReading) {
  // The complete line is still delivered; the error appears only on the next read, where a clean
  // end would have given "eof".
  EXPECT_EQ(read_all("{}\n", 1, DEFAULT_MAX_MESSAGE_BYTES, true),
            (std::vector<std::string>{"message nl {}", "io Input/output error"}));
  // Only 2 of the 9 announced bytes arrive before the error. The outcome must be Io, not the
  // Invalid that a plain end of input gives in the same place.
  EXPECT_EQ(read_all("Content-Length: 9\r\n\r\n{}", 4, DEFAULT_MAX_MESSAGE_BYTES, true),
            (std::vector<std::string>{"io Input/output error"}));
}

TEST(WriteMessage, FramesCompactJsonAsTheRequestCame) {
  json::Value::Object members;
  // Inserted before "a" but expected after it, as members are written sorted by key. The value
  // mixes a two-byte character, which stays as it is, with a quote, a backslash and control
  // characters, which are escaped.
  members["z"] = "\xc3\xa9\"\\\x01\n";
  members["a"] = json::Value::Array{1, nullptr, true};
  const json::Value value(members);
  const std::string body = "{\"a\":[1,null,true],\"z\":\"\xc3\xa9\\\"\\\\\\u0001\\n\"}";

  MemorySink lines;
  ASSERT_TRUE(write_message(lines, Framing::NewlineDelimited, value));
  EXPECT_EQ(lines.data(), body + "\n");
  EXPECT_EQ(lines.flushes(), 1u);

  MemorySink blocks;
  ASSERT_TRUE(write_message(blocks, Framing::ContentLength, value));
  // The expected size is 40 bytes although the text has 39 characters, so a count of characters
  // would fail here.
  EXPECT_EQ(blocks.data(), fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body));
}

TEST(WriteMessage, ReturnsTheWriteError) {
  MemorySink sink;
  sink.fail_from_write(0, base::OsError{32, "Broken pipe"});
  auto written = write_message(sink, Framing::NewlineDelimited, json::Value::Object{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, 32);
  // No flush may follow a failed write; the sink's own flush would have succeeded and hidden the
  // error had its status been returned instead.
  EXPECT_EQ(sink.flushes(), 0u);
}

}  // namespace
}  // namespace vistrel::mcp
