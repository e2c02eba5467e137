#pragma once

// Regular expressions on UTF-8 text (PCRE2, Unicode classes: `\s`, `\b` and `\w` know Unicode;
// inline flags such as (?i) and (?m); leftmost-first alternation). A Regex is compiled once
// and is then immutable: copies share the compiled pattern, and any thread may match with it at
// any time. Offsets are bytes into the subject. Invalid UTF-8 in a subject never matches a
// character but does not fail the search.
//
// Every search can fail with a MatchError (match limit, memory): callers that must not let text
// through unexamined (redaction) treat it as "everything matched", never as "no match".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vistrel::base {

struct RegexCompileError {
  int code = 0;
  std::size_t offset = 0;  // where in the pattern compiling stopped
  std::string message;     // the engine's text
};

struct MatchError {
  int code = 0;
  std::string message;  // the engine's text, e.g. "match limit exceeded"
};

struct GroupSpan {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t begin = npos;  // npos when the group took no part in the match
  std::size_t end = npos;

  bool matched() const { return begin != npos; }
};

// One match: group 0 is the whole match, then the numbered groups. Views into the subject,
// which must outlive it.
struct RegexMatch {
  std::string_view subject;
  std::vector<GroupSpan> groups;

  std::size_t begin() const { return groups[0].begin; }
  std::size_t end() const { return groups[0].end; }
  // The text of a group; "" when it did not take part or does not exist.
  std::string_view group(std::size_t index) const;
  bool matched(std::size_t index) const { return index < groups.size() && groups[index].matched(); }
};

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  bool dollar_end_only = false;  // `$` matches only at the very end, not before a final newline
};

class Regex {
 public:
  static Result<Regex, RegexCompileError> compile(std::string_view pattern,
                                                  RegexOptions options = {});
  // For patterns that are constants of the program: a failure to compile is a programming
  // error and aborts with the engine's message (every test that uses the pattern catches it).
  static Regex fixed(std::string_view pattern, RegexOptions options = {});

  // Number of capturing groups (not counting group 0).
  std::size_t group_count() const;

  Result<bool, MatchError> is_match(std::string_view subject) const;
  // The first match that starts at or after `start`; nullopt when there is none.
  Result<std::optional<RegexMatch>, MatchError> find(std::string_view subject,
                                                     std::size_t start = 0) const;
  // Every non-overlapping match from left to right.
  Result<std::vector<RegexMatch>, MatchError> find_all(std::string_view subject) const;

  // Replaces every match in `text` with `replacement`, in which "$1" or "${1}" stands for a
  // numbered group, "$name" / "${name}" for a named one (the longest run of letters, digits
  // and "_" after "$"), and "$$" for "$". A missing or unmatched group gives "". Returns the
  // number of matches; `text` is rewritten only when there was one, and untouched on failure.
  Result<std::size_t, MatchError> replace_all(std::string& text,
                                              std::string_view replacement) const;
  // As above, each match replaced by what the callback returns for it.
  using Replacer = std::function<std::string(const RegexMatch&)>;
  Result<std::size_t, MatchError> replace_all(std::string& text, const Replacer& replacer) const;

  // Whether the engine compiled this pattern to machine code.
  bool uses_jit() const;

  struct Compiled;

 private:
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vistrel::base
