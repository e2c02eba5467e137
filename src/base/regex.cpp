// Wraps PCRE2 in compiled patterns that can search, list matches and replace. Each public search
// sets up a MatchData, which leases a match context from a process-wide pool, and goes through
// match_at, the one place that calls the engine. Listing and both kinds of replacing share the
// loop in for_each_match, which turns raw offsets into RegexMatch values. Replacement text is
// parsed into pieces before the loop starts. Engine errors travel back as results, and a failed
// replacement leaves the text as it was.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/regex.hpp"

#include <fmt/format.h>
#include <pcre2.h>

#include <cstdlib>
#include <mutex>

#include "base/text.hpp"

namespace vistrel::base {

// Owns the engine's code, so it cannot be copied: two destructors would free the same pointer. It
// is handed to Regex in a shared_ptr.
struct Regex::Compiled {
  pcre2_code* code = nullptr;
  bool jit = false;
  std::size_t group_count = 0;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { pcre2_code_free(code); }
};

namespace {

// Machine-code matching keeps its backtracking frames on a separate stack; the engine's default
// of 32 KiB fails on values of a few kilobytes, 1 MiB on a value of 1 MiB full of escapes. A
// stack serves one search at a time, so searches lease one from a pool (thread_local objects
// with destructors are unsafe in mingw's threads). The stack's memory is reserved up to the
// maximum but committed as it is used.
constexpr std::size_t kJitStackStart = 64 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

struct PooledContext {
  pcre2_match_context* context;
  pcre2_jit_stack* stack;
};

// Grows to the largest number of leases held at one time, then reuses them, the last returned
// first. The mutex guards only the list; a context belongs to its lease alone while it is out.
class ContextPool {
 public:
  PooledContext acquire() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        PooledContext pooled = free_.back();
        free_.pop_back();
        return pooled;
      }
    }
    // Created outside the lock, so that other searches need not wait for the allocation.
    PooledContext pooled{pcre2_match_context_create(nullptr),
                         pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr)};
    // When either part could not be created, the engine runs with its default stack.
    if (pooled.context != nullptr && pooled.stack != nullptr) {
      pcre2_jit_stack_assign(pooled.context, nullptr, pooled.stack);
    }
    return pooled;
  }

  void release(PooledContext pooled) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(pooled);
  }

 private:
  std::mutex mutex_;
  std::vector<PooledContext> free_;
};

// Never destroyed: a detached thread may still be searching while the program exits.
ContextPool& context_pool() {
  static ContextPool* pool = new ContextPool;
  return *pool;
}

// A match context with its own JIT stack for the lifetime of one search loop.
class ContextLease {
 public:
  ContextLease() : pooled_(context_pool().acquire()) {}
  ContextLease(const ContextLease&) = delete;
  ContextLease& operator=(const ContextLease&) = delete;
  ~ContextLease() { context_pool().release(pooled_); }

  pcre2_match_context* get() const { return pooled_.context; }

 private:
  PooledContext pooled_;
};

// The scratch space of one search loop: the group offsets and a leased match context.
class MatchData {
 public:
  explicit MatchData(const pcre2_code* code)
      : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  ~MatchData() { pcre2_match_data_free(data_); }

  pcre2_match_data* get() const { return data_; }
  pcre2_match_context* context() const { return context_.get(); }

 private:
  pcre2_match_data* data_;
  ContextLease context_;
};

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative length means there is no usable text for the code, so the number itself is shown.
  if (length < 0) return fmt::format("regular expression error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// An empty view may hold a null pointer; the engine gets a pointer to an empty literal instead.
PCRE2_SPTR subject_pointer(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
}

// One search from `start`; false when nothing matched.
Result<bool, MatchError> match_at(const Regex::Compiled& compiled, std::string_view subject,
                                  std::size_t start, std::uint32_t options, const MatchData& data) {
  auto run = [&](std::uint32_t extra) {
    return pcre2_match(compiled.code, subject_pointer(subject), subject.size(), start,
                       options | extra, data.get(), data.context());
  };
  int rc = run(0);
  // The interpreter keeps its frames on the heap: it finishes what the machine code could not.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
  // PCRE2_ERROR_NOMATCH is negative too, so it must be tested before the general error check.
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return fail(MatchError{rc, error_text(rc)});
  return true;
}

// Copies the offsets out, since the next search overwrites them in `data`. Entry 0 is the whole
// match, and a group that took no part keeps its default span. The match still views `subject`,
// which must outlive it.
RegexMatch match_of(std::string_view subject, const MatchData& data, std::size_t group_count) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  RegexMatch match{subject, std::vector<GroupSpan>(group_count + 1)};
  for (std::size_t i = 0; i <= group_count; ++i) {
    if (ovector[2 * i] == PCRE2_UNSET) continue;
    match.groups[i] = GroupSpan{ovector[2 * i], ovector[2 * i + 1]};
  }
  return match;
}

// Calls on_match for each non-overlapping match from left to right. After an empty match the
// next search must not be empty at the same place, else it moves on by one character.
template <class OnMatch>
Result<void, MatchError> for_each_match(const Regex::Compiled& compiled, std::string_view subject,
                                        OnMatch&& on_match) {
  MatchData data(compiled.code);
  std::size_t start = 0;
  std::uint32_t options = 0;
  // The end itself is a valid start, for an empty match there: "x*" on "ab" matches empty at 0, 1
  // and 2.
  while (start <= subject.size()) {
    auto found = match_at(compiled, subject, start, options, data);
    if (!found) return fail(std::move(found).error());
    // Only a plain search that finds nothing ends the loop; a failed retry after an empty match
    // just means moving on.
    if (!*found && options == 0) break;
    if (!*found) {
      // Steps over a whole character, so that the next search does not start inside one. At the
      // end of the subject, 1 takes start past it and ends the loop.
      start += start < subject.size() ? decode_utf8(subject, start).length : 1;
      options = 0;
      continue;
    }
    RegexMatch match = match_of(subject, data, compiled.group_count);
    on_match(match);
    start = match.end();
    options = match.begin() == match.end() ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return {};
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A replacement is a list of these: "$1-$2!" becomes "" with group 1, "-" with group 2, and "!"
// without a group.
struct ReplacementPiece {
  std::string literal;
  std::optional<std::size_t> group;  // appended after the literal
};

// A reference made of digits alone is a group number, anything else a name. An unknown group gives
// nullopt.
std::optional<std::size_t> group_by_reference(const Regex::Compiled& compiled,
                                              std::string_view reference) {
  bool numeric =
      !reference.empty() && reference.find_first_not_of("0123456789") == std::string_view::npos;
  if (numeric) {
    std::size_t number = 0;
    for (char c : reference) {
      number = number * 10 + static_cast<std::size_t>(c - '0');
      // Checking at each digit keeps a long number from overflowing. With two groups, "12" stops
      // here; it is not read as group 1 followed by "2".
      if (number > compiled.group_count) return std::nullopt;
    }
    return number;
  }
  // The lookup needs a null-terminated name, which a view does not promise.
  std::string name(reference);
  int number =
      pcre2_substring_number_from_name(compiled.code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
  if (number < 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

// The length of the "$..." reference at the start of `text` and its group text, or 0 when the
// "$" stands for itself.
std::size_t reference_length(std::string_view text, std::string_view& reference) {
  if (text.size() >= 2 && text[1] == '{') {
    std::size_t close = text.find('}', 2);
    // An unclosed "${" or an empty "${}" is no reference, so its characters are copied as they
    // stand.
    if (close == std::string_view::npos || close == 2) return 0;
    reference = text.substr(2, close - 2);
    // For "${year}" close is 6: the reference is "year" and the length 7.
    return close + 1;
  }
  // Takes the longest name: "$1a" refers to a group called "1a", while "${1}a" is group 1 followed
  // by "a".
  std::size_t end = 1;
  while (end < text.size() && is_name_char(text[end])) ++end;
  reference = text.substr(1, end - 1);
  return end == 1 ? 0 : end;
}

std::vector<ReplacementPiece> parse_replacement(const Regex::Compiled& compiled,
                                                std::string_view replacement) {
  // There is one piece from the start and a new one after each reference, so back() is valid and
  // the last piece has no group.
  std::vector<ReplacementPiece> pieces(1);
  for (std::size_t i = 0; i < replacement.size();) {
    std::string_view rest = replacement.substr(i);
    std::string_view reference;
    std::size_t length = rest[0] == '$' ? reference_length(rest, reference) : 0;
    // "$$" writes one "$" and must be caught before the length test: its length is 0, and both
    // signs would be copied.
    if (rest.size() >= 2 && rest[0] == '$' && rest[1] == '$') {
      pieces.back().literal += '$';
      i += 2;
    } else if (length == 0) {
      pieces.back().literal += rest[0];
      i += 1;
    } else {
      // For an unknown group this stays empty, and the reference then adds nothing to the output.
      pieces.back().group = group_by_reference(compiled, reference);
      pieces.emplace_back();
      i += length;
    }
  }
  return pieces;
}

// Builds the result apart from `text`, because the matches view `text` during the loop. Replacing
// digits by "#" in "a1b2" appends "a", "#", "b", "#", then the empty tail, and returns 2.
Result<std::size_t, MatchError> replace_each(
    const Regex::Compiled& compiled, std::string& text,
    const std::function<void(const RegexMatch&, std::string&)>& emit) {
  std::string output;
  std::size_t copied = 0;
  std::size_t count = 0;
  auto done = for_each_match(compiled, text, [&](const RegexMatch& match) {
    output.append(text, copied, match.begin() - copied);
    emit(match, output);
    copied = match.end();
    ++count;
  });
  // Returning before the swap leaves `text` unchanged on an error.
  if (!done) return fail(std::move(done).error());
  if (count == 0) return std::size_t{0};
  output.append(text, copied);
  text.swap(output);
  return count;
}

}  // namespace

std::string_view RegexMatch::group(std::size_t index) const {
  // A group that took no part in the match reads as empty text, the same as one that matched
  // nothing.
  if (!matched(index)) return {};
  return subject.substr(groups[index].begin, groups[index].end - groups[index].begin);
}

Result<Regex, RegexCompileError> Regex::compile(std::string_view pattern, RegexOptions options) {
  // PCRE2_MATCH_INVALID_UTF lets a search run over a subject with broken UTF-8 instead of failing
  // on it.
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(subject_pointer(pattern), pattern.size(), flags, &error, &offset, nullptr);
  if (code == nullptr) return fail(RegexCompileError{error, offset, error_text(error)});
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  // A failure here is not an error: the engine falls back to its interpreter, and the flag only
  // reports which is used.
  compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->group_count = captures;
  return Regex(std::move(compiled));
}

// A pattern that does not compile ends the process, so this suits patterns written in the program,
// not ones read from input.
Regex Regex::fixed(std::string_view pattern, RegexOptions options) {
  auto compiled = compile(pattern, options);
  if (!compiled) std::abort();
  return std::move(compiled).value();
}

std::size_t Regex::group_count() const { return compiled_->group_count; }

bool Regex::uses_jit() const { return compiled_->jit; }

Result<bool, MatchError> Regex::is_match(std::string_view subject) const {
  MatchData data(compiled_->code);
  return match_at(*compiled_, subject, 0, 0, data);
}

Result<std::optional<RegexMatch>, MatchError> Regex::find(std::string_view subject,
                                                          std::size_t start) const {
  // A start past the end is no match rather than an error; a start at the end can still find an
  // empty match. The whole subject is passed on, so lookbehind sees the text before start.
  if (start > subject.size()) return std::optional<RegexMatch>();
  MatchData data(compiled_->code);
  auto found = match_at(*compiled_, subject, start, 0, data);
  if (!found) return fail(std::move(found).error());
  if (!*found) return std::optional<RegexMatch>();
  return std::optional<RegexMatch>(match_of(subject, data, compiled_->group_count));
}

// The matches view `subject`, so it must outlive the list. On an error the matches found so far
// are dropped.
Result<std::vector<RegexMatch>, MatchError> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  auto done = for_each_match(*compiled_, subject,
                             [&](const RegexMatch& match) { matches.push_back(match); });
  if (!done) return fail(std::move(done).error());
  return matches;
}

Result<std::size_t, MatchError> Regex::replace_all(std::string& text,
                                                   std::string_view replacement) const {
  // Parsed once for all matches; the pieces own their literals.
  std::vector<ReplacementPiece> pieces = parse_replacement(*compiled_, replacement);
  return replace_each(*compiled_, text, [&](const RegexMatch& match, std::string& output) {
    for (const auto& piece : pieces) {
      output += piece.literal;
      if (piece.group) output += match.group(*piece.group);
    }
  });
}

Result<std::size_t, MatchError> Regex::replace_all(std::string& text,
                                                   const Replacer& replacer) const {
  return replace_each(*compiled_, text, [&](const RegexMatch& match, std::string& output) {
    // The returned text is inserted as it is; a "$1" in it is not expanded.
    output += replacer(match);
  });
}

}  // namespace vistrel::base
