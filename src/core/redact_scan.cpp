#include "core/redact_scan.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.hpp"
#include "core/redact_rules.hpp"

namespace vistrel::core {

namespace {

using base::ascii_iequals;
using base::is_ascii_digit;
using base::is_ascii_letter;

constexpr std::size_t LONGEST_KEY = 128;
constexpr std::string_view FULL_WIDTH_COLON = "\uFF1A";

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The bytes at which `Scanner::step` may find a piece: word characters, the separators and quotes
// it dispatches on, and every byte of a multi-byte character (a full-width colon, a blank).
constexpr std::array<bool, 256> STARTS_PIECE = [] {
  std::array<bool, 256> starts{};
  for (std::size_t c = 0; c < starts.size(); ++c) {
    starts[c] = c >= 0x80 || is_word_char(static_cast<char>(c));
  }
  for (char c : std::string_view("=:-\"'`\\<%/@,|;&?"))
    starts[static_cast<unsigned char>(c)] = true;
  return starts;
}();
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// `text` holds `literal` at `at`; compared in place, as most places differ at their first byte.
bool holds_at(std::string_view text, std::size_t at, std::string_view literal) {
  if (at > text.size() || text.size() - at < literal.size()) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (text[at + i] != literal[i]) return false;
  }
  return true;
}

// How firmly a separator ties a value to its key: any value but an inert one is a sensitive
// key's secret after "=" or in a JSON member; after a bare "key:", an arrow or a blank (prose)
// only a credential-shaped one is.
enum class Binding { strict, loose };

// What stands before a key, which decides where a bare value ends.
enum class KeyContext { plain, query, encoded_query, semicolon, json };

// A quote token: a quote character after `escapes` backslashes (`\"` in JSON inside JSON).
struct QuoteToken {
  std::size_t begin = NOT_FOUND;
  std::size_t escapes = 0;
  char quote = 0;

  std::size_t size() const { return escapes + 1; }
  std::size_t end() const { return begin + size(); }
};

struct Key {
  std::size_t begin = NOT_FOUND;
  std::size_t end = NOT_FOUND;
  std::size_t close_end = NOT_FOUND;  // after the closing quote of a quoted key
  char quote = 0;                     // '"' for a plain JSON key
  KeyContext context = KeyContext::plain;

  bool quoted() const { return close_end != NOT_FOUND; }
};

// A value: its whole extent and, inside it, what stands between its quotes.
struct Value {
  std::size_t begin = NOT_FOUND;
  std::size_t end = NOT_FOUND;
  std::size_t inner_begin = NOT_FOUND;
  std::size_t inner_end = NOT_FOUND;
  char quote = 0;  // a plain '"' quote, for JSON members
  bool quoted = false;

  bool empty() const { return inner_begin >= inner_end; }
  std::string_view text(std::string_view of) const { return of.substr(begin, end - begin); }
  std::string_view inner(std::string_view of) const {
    return of.substr(inner_begin, inner_end - inner_begin);
  }
};

// What one mask of a walk did: the bytes [begin, end) of the text it walked became `with`.
struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string with;
};

class Scanner {
 public:
  // A walk over a decoded text keeps its layout: what it writes goes back among the escapes.
  enum class Layout { normalized, kept };

  Scanner(std::string_view text, TextEnd end, Layout layout)
      : text_(text), cut_(end == TextEnd::cut), layout_(layout) {}

  // The text with its secrets masked, or nothing when it held none; `settled` is false when a
  // mask may have changed what a second walk would see around it. `edits` says what replaced
  // which bytes of the text, in order.
  struct Walk {
    std::optional<std::string> text;
    bool settled = true;
    std::vector<Edit> edits;
  };

  Walk run() {
    std::size_t at = 0;
    while (at < text_.size()) {
      while (!closes_.empty() && closes_.back() < at) closes_.pop_back();
      if (pending_.begin != NOT_FOUND && at >= pending_.begin) {
        at = std::max(at, apply_pending());
        continue;
      }
      std::size_t piece = skip_plain_bytes(at);
      at = piece == at ? step(at) : piece;
    }
    if (!changed_) return {};
    out_.append(text_.substr(copied_));
    return {std::move(out_), settled_, std::move(edits_)};
  }

 private:
  struct Pending {
    std::size_t begin = NOT_FOUND;
    std::size_t end = NOT_FOUND;
  };
  struct Line {
    std::size_t begin = NOT_FOUND;
    std::size_t end = NOT_FOUND;
  };
  // The runs whose ends `stop_after` keeps.
  enum RunKind { URL_RUN, QUERY_RUN, OBJECT_RUN, BRACE_RUN, TAG_RUN, RUN_KINDS };

  std::string_view text_;
  bool cut_;
  Layout layout_;
  std::string out_;
  std::vector<Edit> edits_;
  std::size_t copied_ = 0;
  bool changed_ = false;
  bool settled_ = true;
  // Where the quoted strings the walk is inside close, innermost last, and the quote that closed
  // the last one.
  std::vector<std::size_t> closes_;
  std::size_t last_close_ = NOT_FOUND;
  // A value-like member before this is the secret a name-like member named.
  std::size_t paired_until_ = NOT_FOUND;
  // The end of the JSON web key the walk is in.
  std::size_t key_object_until_ = NOT_FOUND;
  // A mask decided before the walk reaches it (an element's content, a form part's body).
  Pending pending_;
  mutable Line line_;
  struct Stop {
    std::size_t from = NOT_FOUND;
    std::size_t at = NOT_FOUND;
  };
  mutable std::array<Stop, RUN_KINDS> stops_;
  // The "?" that the walk passed last, and whether it has seen the word "machine" of a .netrc.
  std::size_t query_begin_ = NOT_FOUND;
  bool machine_seen_ = false;
  // The query whose signed-URL parameters were last looked for, and whether it had them.
  std::size_t signed_query_ = NOT_FOUND;
  bool query_signed_ = false;
  // Where the command that the walk is in begins, after the last pipe or separator it passed.
  std::size_t command_begin_ = 0;
  // The run of token characters the last word start belonged to.
  std::size_t token_run_begin_ = NOT_FOUND;
  std::size_t token_run_end_ = NOT_FOUND;

  std::size_t limit() const { return closes_.empty() ? text_.size() : closes_.back(); }
  std::string_view bounded() const { return text_.substr(0, limit()); }
  bool reaches_cut(std::size_t end) const { return cut_ && end == text_.size(); }

  // The line break at or after `at` (the end of the text when there is none).
  std::size_t line_end(std::size_t at) const { return line_of(at).end; }
  bool ends_line(std::size_t at) const { return at < text_.size() && is_line_break(text_[at]); }
  // The start of the line after the line break at `at` ("\r\n", "\n" or "\r").
  std::size_t next_line(std::size_t at) const {
    return holds_at(text_, at, "\r\n") ? at + 2 : at + 1;
  }
  // The start of the line that `at` is on.
  std::size_t line_start(std::size_t at) const { return line_of(at).begin; }

  // Where a run of one kind that goes on at `at` stops: the first position from `at` that ends
  // it, or the text's end. The answer is kept for each kind, as the walk asks in order: each
  // stretch is scanned once, and no answer hangs on how far away it lies.
  bool ends_run(RunKind kind, std::size_t at) const {
    char c = text_[at];
    switch (kind) {
      case URL_RUN:
        return is_blank_at(text_, at) || is_quote(c) || c == '<' || c == '>';
      case QUERY_RUN:
        return is_blank_at(text_, at) || is_quote(c) || c == '#';
      case OBJECT_RUN:
        return c == '}' || (c == '>' && !follows_sentinel(at + 1));
      case BRACE_RUN:
        return c == '}';
      case TAG_RUN:
      case RUN_KINDS:
        break;
    }
    return c == '<' || c == '>' || is_line_break(c);
  }
  std::size_t stop_after(std::size_t at, RunKind kind) const {
    Stop& stop = stops_[kind];
    if (stop.from != NOT_FOUND && at >= stop.from && at <= stop.at) return stop.at;
    stop.from = stop.at = at;
    while (stop.at < text_.size() && !ends_run(kind, stop.at)) ++stop.at;
    return stop.at;
  }

  // The line that `at` is on, kept for the next question: the walk asks about positions in
  // order, so that each line is measured once.
  const Line& line_of(std::size_t at) const {
    if (line_.begin != NOT_FOUND && at >= line_.begin && at <= line_.end) return line_;
    line_.begin = at;
    while (line_.begin > 0 && !is_line_break(text_[line_.begin - 1])) --line_.begin;
    line_.end = at;
    while (line_.end < text_.size() && !is_line_break(text_[line_.end])) ++line_.end;
    return line_;
  }

  // Replaces [begin, end) with `lead` and the sentinel `with`.
  void mask(std::size_t begin, std::size_t end, std::string_view with, std::string_view lead = {}) {
    if (begin < copied_) return;
    if (!changed_) out_.reserve(text_.size() + 16);
    out_.append(text_.substr(copied_, begin - copied_));
    out_.append(lead);
    out_.append(with);
    edits_.push_back({begin, end, std::string(lead).append(with)});
    copied_ = end;
    changed_ = true;
    settled_ = settled_ && !unsettles(begin, end);
  }

  // A JSON member's value, written with one space after the member's colon.
  void mask_json_value(std::size_t key_close_end, std::size_t begin, std::size_t end,
                       std::string_view with) {
    bool settled = settled_ && !unsettles(begin, end);
    if (layout_ == Layout::kept) {
      mask(begin, end, with);
    } else {
      mask(key_close_end, end, with, ": \"");
    }
    settled_ = settled;
  }

  // A mask that took quotes, brackets, escapes, command separators or line breaks along, ends
  // beside more of a word,
  // or guessed at a cut can change how a second walk pairs and bounds what is around it; a
  // value's quotes stay outside its mask.
  bool unsettles(std::size_t begin, std::size_t end) const {
    if (cut_) return true;
    if (end < text_.size() && is_word_char(text_[end])) return true;
    // A header line's blanks before its colon go: what stood before now ends at the colon.
    if (end > begin && is_blank_at(text_, begin)) return true;
    // A quote after a mask opens a string or a key, whose reading may hang on what stood before
    // it, unless it closes the string the mask filled: one whose quote before the mask opened it,
    // not closed an earlier string or stood as an apostrophe after a word.
    bool apostrophe_before =
        begin >= 2 && text_[begin - 1] == '\'' && is_word_char(text_[begin - 2]);
    bool opened_before = begin > 0 && begin - 1 != last_close_ && !apostrophe_before;
    bool fills_string = opened_before && end < text_.size() && text_[begin - 1] == text_[end];
    if (end < text_.size() && is_quote(text_[end]) && !fills_string) return true;
    std::string_view masked = text_.substr(begin, end - begin);
    return masked.find_first_of("\"'`\\<>{}()[]|;&\r\n") != masked.npos;
  }

  std::size_t apply_pending() {
    Pending pending = pending_;
    pending_ = {};
    if (pending.begin < copied_) return pending.begin;
    mask(pending.begin, pending.end, REDACTED);
    // A sentinel between tags reads as one more of them to a second walk.
    settled_ = false;
    return pending.end;
  }

  // Past the bytes that start no piece (blanks, most punctuation), stopping at a pending mask.
  std::size_t skip_plain_bytes(std::size_t at) const {
    std::size_t end = std::min(text_.size(), pending_.begin);
    while (at < end && !STARTS_PIECE[static_cast<unsigned char>(text_[at])]) ++at;
    return at;
  }

  std::size_t step(std::size_t at) {
    char c = text_[at];
    if (is_word_char(c)) return on_word(at);
    switch (c) {
      case '=':
        return on_equals(at);
      case ':':
        return on_colon(at);
      case '-':
        return on_dash(at);
      case '"':
      case '\'':
      case '`':
      case '\\':
        return on_quote(at);
      case '<':
        return on_angle(at);
      case '%':
        return on_percent(at);
      case '/':
        return on_slash(at);
      case '@':
        return on_at_sign(at);
      case ',':
        return on_comma(at);
      case '|':
      case ';':
      case '&':
        command_begin_ = at + 1;
        return at + 1;
      case '?':
        // A query may hold an encoded command line.
        query_begin_ = at;
        command_begin_ = at + 1;
        return at + 1;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x80) return at + 1;
    if (holds_at(text_, at, FULL_WIDTH_COLON)) {
      return on_separator(at, at + FULL_WIDTH_COLON.size(), Binding::loose, false);
    }
    return at + std::max<std::size_t>(base::decode_utf8(text_, at).length, 1);
  }

  // --- Words: credentials, scheme words, prose --------------------------------------------

  std::size_t on_word(std::size_t at) {
    std::size_t word_end = at;
    while (word_end < text_.size() && is_word_char(text_[word_end])) ++word_end;
    bool run_start = at == 0 || !is_token_char(text_[at - 1]);
    std::string_view view = bounded();
    if (word_end > view.size()) return word_end;
    if (std::optional<Credential> found = credential_at(view, at, run_start)) {
      mask(at, found->end, found->kind ? kind_sentinel(*found->kind) : REDACTED);
      return found->end;
    }
    if (cut_ && view.size() == text_.size()) {
      std::optional<Credential> partial = token_run_end(at) == view.size()
                                              ? partial_credential_at(view, at, run_start)
                                              : std::nullopt;
      if (partial) {
        mask(at, partial->end, partial->kind ? kind_sentinel(*partial->kind) : REDACTED);
        return partial->end;
      }
    }
    bool scheme_word =
        (word_end - at == 5 || word_end - at == 6) && (text_[at] == 'b' || text_[at] == 'B');
    std::optional<SchemeCredential> scheme =
        scheme_word ? scheme_credential(view, at, word_end) : std::nullopt;
    if (scheme) {
      if (!scheme->cut || cut_) {
        bool bearer = scheme->kind == TokenKind::bearer;
        mask(at, scheme->end, kind_sentinel(scheme->kind), bearer ? "Bearer " : "Basic ");
        return scheme->end;
      }
    }
    return after_word(at, word_end);
  }

  std::size_t token_run_end(std::size_t at) {
    if (token_run_begin_ == NOT_FOUND || at < token_run_begin_ || at > token_run_end_) {
      token_run_begin_ = token_run_end_ = at;
      while (token_run_end_ < text_.size() && is_token_char(text_[token_run_end_])) {
        ++token_run_end_;
      }
    }
    return token_run_end_;
  }

  // What follows a word that is no credential: a data URL's payload, a value in prose, a
  // value in parentheses.
  std::size_t after_word(std::size_t at, std::size_t word_end) {
    if (word_end >= limit()) return word_end;
    char next = text_[word_end];
    if (next == ':' && ascii_iequals(text_.substr(at, word_end - at), "data")) {
      return data_url_end(word_end + 1);
    }
    if (next == '(') return call_argument(at, word_end);
    if (next == ' ' || next == '\t' || static_cast<unsigned char>(next) >= 0x80) {
      machine_seen_ = machine_seen_ || ascii_iequals(text_.substr(at, word_end - at), "machine");
      return prose_value(word_end);
    }
    return word_end;
  }

  // The payload of "data:type;base64,…" holds random runs that are no secrets.
  std::size_t data_url_end(std::size_t at) {
    std::size_t end = at;
    while (end < limit() && (is_ascii_letter(text_[end]) || text_[end] == '/' ||
                             text_[end] == '+' || text_[end] == '-' || text_[end] == '.')) {
      ++end;
    }
    if (end == at && (end >= limit() || text_[end] != ',')) return at;
    if (end < limit() && text_[end] != ';' && text_[end] != ',') return at;
    while (end < limit() && !is_blank_at(text_, end) && !is_quote(text_[end]) &&
           text_[end] != ')') {
      ++end;
    }
    return end;
  }

  // `PASSWORD('…')`, `HTTPBasicAuth('bob', '…')`: the quoted arguments of a call named after a
  // secret.
  std::size_t call_argument(std::size_t name_begin, std::size_t paren) {
    std::size_t begin = skip_inline_blanks(text_, paren + 1);
    if (begin >= limit() || !is_quote(text_[begin])) return paren + 1;
    if (!is_sensitive_key(text_.substr(name_begin, paren - name_begin))) return paren + 1;
    return assign_group(paren);
  }

  // A key word, blanks and its value: `password vGrk…`, `--password X`, `IDENTIFIED BY '…'`,
  // a `.netrc` line's password.
  std::size_t prose_value(std::size_t word_end) {
    std::size_t begin = skip_inline_blanks(text_, word_end);
    if (begin == word_end || begin >= limit()) return word_end;
    std::optional<Key> key = word_key(word_end);
    // A key word stands on its own, not as a path's segment.
    if (!key || (key->begin > 0 && text_[key->begin - 1] == '/')) return word_end;
    std::string_view name = key_text(*key);
    bool flag = name.starts_with('-');
    bool firm = flag || follows_identified(key->begin, name) || in_netrc_line(name);
    bool sensitive =
        flag ? is_sensitive_key(name) : firm || is_sensitive_key(name, KeyMatch::whole_segments);
    if (!sensitive) return word_end;
    begin = after_linking_words(begin);
    if (begin >= limit()) return word_end;
    char first = text_[begin];
    if (first == '=' || first == ':' || first == '-' || first == '(' ||
        holds_at(text_, begin, FULL_WIDTH_COLON)) {
      return word_end;
    }
    // A pair after the word is an assignment of its own.
    if (next_is_assignment(begin)) return word_end;
    return assign(*key, begin, firm ? Binding::strict : Binding::loose, '\0', false);
  }

  // "the token is now …": the words that join a key word to its value in prose.
  std::size_t after_linking_words(std::size_t at) const {
    constexpr std::string_view linking[] = {"is", "was", "are", "now", "be"};
    for (int words = 0; words < 2; ++words) {
      std::size_t end = at;
      while (end < limit() && is_ascii_letter(text_[end])) ++end;
      std::string_view word = text_.substr(at, end - at);
      bool links = std::any_of(std::begin(linking), std::end(linking),
                               [&](std::string_view w) { return ascii_iequals(word, w); });
      std::size_t next = skip_inline_blanks(text_, end);
      if (!links || next == end) return at;
      at = next;
    }
    return at;
  }

  static std::string_view without_trailing_blanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }

  // SQL's `IDENTIFIED BY` and `IDENTIFIED WITH plugin BY`, at the word "BY".
  bool follows_identified(std::size_t key_begin, std::string_view name) const {
    if (!ascii_iequals(name, "by")) return false;
    std::string_view before = without_trailing_blanks(text_.substr(0, key_begin));
    auto last_word = [](std::string_view text) {
      std::size_t start = text.size();
      while (start > 0 && is_word_char(text[start - 1])) --start;
      return text.substr(start);
    };
    std::string_view word = last_word(before);
    if (ascii_iequals(word, "identified")) return true;
    std::string_view rest = without_trailing_blanks(before.substr(0, before.size() - word.size()));
    std::string_view with = last_word(rest);
    std::string_view head = without_trailing_blanks(rest.substr(0, rest.size() - with.size()));
    return ascii_iequals(with, "with") && ascii_iequals(last_word(head), "identified");
  }

  // A `.netrc` entry, `machine … login … password …`, on one line or several: the word
  // "machine" came before.
  bool in_netrc_line(std::string_view name) const {
    return machine_seen_ && ascii_iequals(name, "password");
  }

  // --- Separators --------------------------------------------------------------------------

  std::size_t on_equals(std::size_t at) {
    char before = at > 0 ? text_[at - 1] : ' ';
    char after = at + 1 < text_.size() ? text_[at + 1] : ' ';
    if (after == '=' || before == '!' || before == '<' || before == '>' || before == '=' ||
        before == ':') {
      return after == '=' ? at + 2 : at + 1;
    }
    if (after == '>') return on_separator(at, at + 2, Binding::strict, true);
    return on_separator(at, at + 1, Binding::strict, true);
  }

  std::size_t on_colon(std::size_t at) {
    if (holds_at(text_, at, "://")) return on_url(at);
    char after = at + 1 < text_.size() ? text_[at + 1] : ' ';
    if (after == ':') return at + 2;
    if (after == '=') return on_separator(at, at + 2, Binding::strict, true);
    return on_separator(at, at + 1, Binding::loose, false);
  }

  std::size_t on_percent(std::size_t at) {
    bool equals = at + 2 < text_.size() && text_[at + 1] == '3' &&
                  (text_[at + 2] == 'D' || text_[at + 2] == 'd');
    return equals ? on_separator(at, at + 3, Binding::strict, true) : at + 1;
  }

  std::size_t on_dash(std::size_t at) {
    std::string_view rest = text_.substr(at);
    if (holds_at(text_, at, "-----BEGIN ")) {
      std::size_t header = private_key_header_end(text_, at);
      if (header != NOT_FOUND) {
        std::size_t footer = private_key_footer_end(bounded(), header);
        std::size_t end = footer == NOT_FOUND ? limit() : footer;
        mask(at, end, REDACTED);
        return end;
      }
    }
    if (holds_at(text_, at, "->")) return on_separator(at, at + 2, Binding::loose, false);
    bool flag_start = at == 0 || is_blank_at(text_, at - 1);
    if (flag_start && rest.size() > 1 && (is_ascii_letter(rest[1]) || rest[1] == '-')) {
      std::size_t command = std::max(line_start(at), command_begin_);
      if (std::optional<FlagValue> value = secret_flag_value(bounded(), at, command)) {
        mask_quoted_run(value->begin, value->end);
        return value->end;
      }
    }
    return at + 1;
  }

  // A value with its quotes, if it has them, kept around the sentinel.
  void mask_quoted_run(std::size_t begin, std::size_t end) {
    bool quoted = end - begin >= 2 && is_quote(text_[begin]) && text_[end - 1] == text_[begin];
    if (quoted) {
      mask(begin + 1, end - 1, sentinel_for(begin + 1, end - 1));
    } else {
      mask(begin, end, sentinel_for(begin, end));
    }
  }

  std::string_view sentinel_for(std::size_t begin, std::size_t end) const {
    std::optional<TokenKind> kind = credential_kind(text_.substr(begin, end - begin));
    return kind ? kind_sentinel(*kind) : REDACTED;
  }

  // The separator [at, after) of an assignment; `firm` separators ("=", ":=", "=>", "%3D")
  // never start a header line.
  std::size_t on_separator(std::size_t at, std::size_t after, Binding binding, bool firm) {
    std::optional<Key> key = key_before(at);
    if (!key) return after;
    std::string_view name = key_text(*key);
    if (!firm && !key->quoted() && is_inline_header(name)) return header_line(*key, after);
    if (key->quoted()) binding = Binding::strict;
    // A query's keys take "=": a quoted one before a colon is a member's, wherever it stands.
    if (key->quoted() && key->context == KeyContext::query && text_[at] == ':') {
      key->context = KeyContext::json;
    }
    if (text_[at] == '%') key->context = KeyContext::encoded_query;
    std::size_t begin = skip_inline_blanks(text_, after);
    bool sensitive = is_sensitive_key(name) ||
                     (paired_until_ != NOT_FOUND && at < paired_until_ && is_value_key(name)) ||
                     (key_object_until_ != NOT_FOUND && at < key_object_until_ && key->quoted() &&
                      is_jwk_private_member(name));
    if (!sensitive && key->context == KeyContext::query) {
      sensitive = is_query_secret_name(name) || signs_url(*key, name);
    }
    bool braces = after == at + 1 && text_[at] == '=';
    if (sensitive) return assign(*key, begin, binding, text_[at], braces);
    if (is_name_key(name)) pair_with_next_value(*key, begin);
    // A JSON web key's members stand between its quoted "kty" and the "}" that closes it.
    if (key->quoted() && is_jwk_type_key(name)) {
      std::size_t close = stop_after(after, BRACE_RUN);
      key_object_until_ = close;
    }
    return after;
  }

  // A query parameter that holds the signature of a signed URL.
  bool signs_url(const Key& key, std::string_view name) {
    UrlSignature signature = url_signature(name);
    if (signature != UrlSignature::with_expiry) return signature == UrlSignature::always;
    // The query is the one whose "?" the walk passed last, when the key stands in its run.
    if (query_begin_ == NOT_FOUND || query_begin_ > key.begin) return false;
    std::size_t query_end = stop_after(query_begin_, QUERY_RUN);
    if (query_end < key.begin) return false;
    if (query_begin_ != signed_query_) {
      signed_query_ = query_begin_;
      query_signed_ = is_signed_query(text_.substr(query_begin_ + 1, query_end - query_begin_ - 1));
    }
    return query_signed_;
  }

  // A header line of free text: its rest becomes the header sentinel.
  std::size_t header_line(const Key& key, std::size_t after) {
    std::size_t begin = skip_inline_blanks(text_, after);
    std::size_t end = begin;
    while (end < limit() && !is_line_break(text_[end])) ++end;
    if (end == begin) return after;
    std::string_view value = base::trim_white_space(text_.substr(begin, end - begin));
    // What a cut left: its mark alone, or after the sentinel of an earlier pass.
    if (value.ends_with(base::kEllipsis)) value.remove_suffix(base::kEllipsis.size());
    if (value.empty() || is_redacted_sentinel(value)) return end;
    mask(key.end, end, REDACTED_HEADER, ": ");
    return end;
  }

  // {"name": "password", "value": "…"}, <add key="token" value="…"/> and a form part named
  // after a secret: the value that the name names is a secret too.
  void pair_with_next_value(const Key& key, std::size_t begin) {
    Value value = value_at(begin, KeyContext::plain, false);
    if (value.empty()) return;
    std::string_view named = value.inner(text_);
    // A name is a key's name: quoted, or a run of key characters.
    bool name_like = value.quoted || std::all_of(named.begin(), named.end(),
                                                 [](char c) { return is_token_char(c); });
    // A sentinel's kind ("api_key") is no name of the text's own.
    if (!name_like || find_sentinel(named) != NOT_FOUND || !is_sensitive_key(named)) return;
    paired_until_ = object_end(value.end);
    // <entry key="db.password">…</entry>: the element's content is the value.
    bool tag_ends = paired_until_ != NOT_FOUND && text_[paired_until_] == '>';
    if (tag_ends && inside_start_tag(key.begin)) pend_content_after(paired_until_);
    pend_form_part_body(value.end);
  }

  // The end ("}" or ">", not a sentinel's) of the object or element that `from` is in, or
  // NOT_FOUND.
  std::size_t object_end(std::size_t from) const {
    std::size_t end = stop_after(from, OBJECT_RUN);
    return end < text_.size() ? end : NOT_FOUND;
  }

  // A multipart part: the rest of its disposition line, its other header lines, an empty line,
  // then the body.
  void pend_form_part_body(std::size_t from) {
    std::size_t end = line_end(from);
    std::size_t rest = skip_inline_blanks(text_, from);
    if (rest < end && text_[rest] != ';') return;
    for (int lines = 0; lines < 4 && ends_line(end); ++lines) {
      std::size_t begin = next_line(end);
      end = line_end(begin);
      std::string_view line = text_.substr(begin, end - begin);
      if (line.empty()) {
        if (!ends_line(end)) return;
        std::size_t body = next_line(end);
        std::size_t body_end = line_end(body);
        if (!is_inert_value(text_.substr(body, body_end - body), false)) {
          pending_ = {body, body_end};
        }
        return;
      }
      if (!is_form_part_header(line)) return;
    }
  }

  // --- Keys --------------------------------------------------------------------------------

  std::string_view key_text(const Key& key) const {
    return text_.substr(key.begin, key.end - key.begin);
  }

  static KeyContext context_after(char c) {
    if (c == '?' || c == '&' || c == '#') return KeyContext::query;
    return c == ';' ? KeyContext::semicolon : KeyContext::plain;
  }

  // The key that a separator at `at` follows: a quoted one, or a run of key characters.
  std::optional<Key> key_before(std::size_t at) const {
    std::size_t end = at;
    while (end > 0 && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    if (end >= 2 && text_[end - 2] == '\xC2' && text_[end - 1] == '\xA0') end -= 2;
    if (end == 0) return std::nullopt;
    if (is_quote(text_[end - 1])) return quoted_key_before(end);
    if (text_[end - 1] == ']' && end >= 2 && is_quote(text_[end - 2]))
      return subscript_key(end - 1);
    return word_key(end);
  }

  // `os.environ["API_KEY"] = …`, `ENV['SECRET'] = …`: the subscript that names the value.
  std::optional<Key> subscript_key(std::size_t bracket) const {
    std::optional<Key> key = quoted_key_before(bracket);
    if (!key || key->begin < 2 || text_[key->begin - 2] != '[') return std::nullopt;
    key->quote = 0;
    key->context = KeyContext::plain;
    return key;
  }

  // `define('DB_PASSWORD', '…')`, `setItem("token", …)`: a call's first argument, quoted, names
  // its second.
  std::size_t on_comma(std::size_t at) {
    std::size_t end = at;
    while (end > 0 && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    if (end == 0 || !is_quote(text_[end - 1])) return at + 1;
    std::optional<Key> key = quoted_key_before(end);
    if (!key || key->begin < 2) return at + 1;
    std::size_t open = key->begin - 1;
    while (open > 0 && text_[open - 1] == '\\') --open;
    std::size_t before = open;
    while (before > 0 && (text_[before - 1] == ' ' || text_[before - 1] == '\t')) --before;
    if (before == 0 || text_[before - 1] != '(' || !is_sensitive_key(key_text(*key))) return at + 1;
    key->quote = 0;
    key->context = KeyContext::plain;
    return assign(*key, skip_inline_blanks(text_, at + 1), Binding::strict, ',', false);
  }

  // The run of key characters that ends at `end`, without the hex digits of a percent escape
  // before it (`%3Faccess_token`).
  std::optional<Key> word_key(std::size_t end) const {
    std::size_t begin = end;
    while (begin > 0 && end - begin < LONGEST_KEY && is_token_char(text_[begin - 1])) --begin;
    Key key{begin, end};
    if (begin >= 1 && text_[begin - 1] == '%' && end - begin > 2 && is_hex_digit(text_[begin]) &&
        is_hex_digit(text_[begin + 1])) {
      std::string_view escape = text_.substr(begin, 2);
      key.begin += 2;
      bool query = ascii_iequals(escape, "3F") || ascii_iequals(escape, "26");
      key.context = query ? KeyContext::encoded_query : KeyContext::plain;
    } else if (begin > 0) {
      key.context = context_after(text_[begin - 1]);
    }
    std::string_view name = key_text(key);
    bool letter = std::any_of(name.begin(), name.end(), [](char c) { return is_ascii_letter(c); });
    if (!letter || follows_sentinel(key.begin)) {
      return std::nullopt;
    }
    return key;
  }

  // A sentinel ends at `at`: what follows it was cut by an earlier pass and names nothing.
  bool follows_sentinel(std::size_t at) const { return sentinel_ending_at(text_, at) != NOT_FOUND; }

  std::optional<Key> quoted_key_before(std::size_t close_end) const {
    QuoteToken close = token_ending_at(close_end);
    std::size_t reach = close.begin > LONGEST_KEY ? close.begin - LONGEST_KEY : 0;
    for (std::size_t at = close.begin; at > reach;) {
      --at;
      if (is_line_break(text_[at])) return std::nullopt;
      if (text_[at] != close.quote) continue;
      QuoteToken open = token_ending_at(at + 1);
      if (open.escapes != close.escapes) return std::nullopt;
      Key key{open.end(), close.begin, close_end, close.escapes == 0 ? close.quote : '\0'};
      // A quoted key is a member's unless it stands in a query.
      KeyContext after = open.begin > 0 ? context_after(text_[open.begin - 1]) : KeyContext::plain;
      key.context = after == KeyContext::plain ? KeyContext::json : after;
      // A key holding a sentinel was cut by an earlier pass: its words are no longer its own.
      std::string_view name = key_text(key);
      if (name.empty() || name.find('<') != name.npos) return std::nullopt;
      return key;
    }
    return std::nullopt;
  }

  // The quote token whose quote character stands just before `end`.
  QuoteToken token_ending_at(std::size_t end) const {
    QuoteToken token{end - 1, 0, text_[end - 1]};
    while (token.begin > 0 && text_[token.begin - 1] == '\\') {
      --token.begin;
      ++token.escapes;
    }
    return token;
  }

  // --- Values ------------------------------------------------------------------------------

  // The quote token that starts at `at`, if one does.
  std::optional<QuoteToken> token_at(std::size_t at) const {
    std::size_t escapes = 0;
    while (at + escapes < text_.size() && text_[at + escapes] == '\\') ++escapes;
    if (at + escapes >= text_.size() || !is_quote(text_[at + escapes])) return std::nullopt;
    return QuoteToken{at, escapes, text_[at + escapes]};
  }

  // Where the string that `open` opens closes, looking no further than `end`: at a quote
  // character escaped as often as the opening one (for a plain quote, not escaped at all).
  std::size_t closing_token(const QuoteToken& open, std::size_t end) const {
    for (std::size_t at = open.end(); at < end; ++at) {
      if (text_[at] != open.quote) continue;
      std::size_t escapes = 0;
      while (escapes < at - open.end() && text_[at - 1 - escapes] == '\\') ++escapes;
      bool closes = open.escapes == 0 ? escapes % 2 == 0 : escapes == open.escapes;
      if (closes) return at - escapes;
    }
    return NOT_FOUND;
  }

  // A closing quote followed by more of the value (`'it's-my-secret'`): the value runs on.
  static bool continues_value(char c) {
    return is_alnum(c) || std::string_view("!#$%*+-.=?@^_~").find(c) != std::string_view::npos;
  }

  std::size_t blank_end(std::size_t at) const {
    while (at < limit() && !is_blank_at(text_, at)) ++at;
    return at;
  }

  Value quoted_value(const QuoteToken& open) const {
    Value value{open.begin, NOT_FOUND, open.end(), NOT_FOUND, open.escapes == 0 ? open.quote : '\0',
                true};
    std::size_t close = closing_token(open, limit());
    if (close == NOT_FOUND) {
      value.end = value.inner_end = limit();
      return value;
    }
    std::size_t close_end = close + open.size();
    if (close_end < limit() && continues_value(text_[close_end])) {
      value.end = value.inner_end = blank_end(close_end);
      if (text_[value.end - 1] == open.quote && value.end - open.size() >= value.inner_begin) {
        value.inner_end = value.end - open.size();
      } else {
        value.quote = '\0';
      }
      return value;
    }
    value.end = close_end;
    value.inner_end = close;
    return value;
  }

  // ODBC's `Pwd={a;b!c}`, where "}}" stands for "}".
  Value braced_value(std::size_t at) const {
    Value value{at, limit(), at + 1, limit()};
    value.quoted = true;
    for (std::size_t i = at + 1; i < limit(); ++i) {
      if (text_[i] != '}') continue;
      if (i + 1 < limit() && text_[i + 1] == '}') {
        ++i;
        continue;
      }
      value.end = i + 1;
      value.inner_end = i;
      break;
    }
    return value;
  }

  // Whether a bare value in `context` ends at `at`.
  bool ends_bare_value(std::size_t at, KeyContext context) const {
    char c = text_[at];
    if (c == '<' && at + 1 < text_.size() && text_[at + 1] == '/') return true;
    switch (context) {
      case KeyContext::query:
        // An "&" or "#" that no pair follows may be the value's own, left unescaped.
        return (c == '&' || c == '#') && next_is_assignment(at + 1);
      case KeyContext::encoded_query:
        return c == '&' || c == '#' || holds_at(text_, at, "%26") || holds_at(text_, at, "%23");
      case KeyContext::semicolon:
        return c == ';';
      case KeyContext::json:
        return c == ',' || c == '}' || c == ']';
      case KeyContext::plain:
        break;
    }
    return (c == '&' || c == ';' || c == ',') && next_is_assignment(at + 1);
  }

  // `key=` follows: a form body's or a connection string's next pair.
  bool next_is_assignment(std::size_t at) const {
    std::size_t end = at;
    while (end < limit() && end - at < LONGEST_KEY && is_token_char(text_[end])) ++end;
    return end > at && end < limit() && text_[end] == '=';
  }

  Value bare_value(std::size_t at, KeyContext context) const {
    std::size_t end = at;
    std::size_t length = 0;
    while (end < limit() && !is_blank_at(text_, end, &length) && !ends_bare_value(end, context)) {
      end += std::max<std::size_t>(length, 1);
    }
    return Value{at, std::min(end, limit()), at, std::min(end, limit())};
  }

  Value value_at(std::size_t at, KeyContext context, bool braces) const {
    if (at >= limit() || is_line_break(text_[at])) return Value{at, at, at, at};
    // An object or an array: its members are assignments of their own.
    if (!braces && (text_[at] == '{' || text_[at] == '[')) return Value{at, at, at, at};
    if (std::optional<QuoteToken> open = token_at(at)) return quoted_value(*open);
    if (braces && text_[at] == '{') return braced_value(at);
    return bare_value(at, context);
  }

  // A scheme word before a credential: `auth=Token 9f8e…`, `{'Authorization': 'Token …'}`.
  void take_scheme_credential(Value& value) const {
    std::string_view word = text_.substr(value.inner_begin, value.inner_end - value.inner_begin);
    constexpr std::size_t longest_scheme = 24;
    if (word.empty() || word.size() > longest_scheme ||
        !std::all_of(word.begin(), word.end(),
                     [](char c) { return is_ascii_letter(c) || c == '-'; })) {
      return;
    }
    std::size_t next = skip_inline_blanks(text_, value.end);
    if (next == value.end || next >= limit()) return;
    Value credential = bare_value(next, KeyContext::plain);
    std::string_view run = credential.text(text_);
    if (!looks_like_token(run) && !(reaches_cut(credential.end) && !run.empty())) return;
    value.end = value.inner_end = credential.end;
  }

  // The value at `begin` of a sensitive key that `separator` (0 in prose) joins to it: masked
  // unless it is inert or, when the binding is loose, looks like no credential. The walk goes on
  // after a masked value, and inside a kept one.
  std::size_t assign(const Key& key, std::size_t begin, Binding binding, char separator,
                     bool braces) {
    if (begin < limit() && leading_sentinel_length(text_.substr(begin)) > 0) return begin;
    if (begin < limit() && (text_[begin] == '(' || text_[begin] == '[')) {
      return assign_group(begin);
    }
    Value value = value_at(begin, key.context, braces);
    if (!value.quoted) take_scheme_credential(value);
    if (value.empty()) return std::max(value.end, begin);
    std::string_view inner = value.inner(text_);
    bool at_cut = reaches_cut(value.end);
    bool inert = is_inert_value(inner, is_code_key(key_text(key)));
    bool shaped = value.quoted || binding == Binding::strict || looks_like_secret(inner);
    if (!at_cut && (inert || !shaped)) return begin;
    if (at_cut && is_redacted_sentinel(base::trim_white_space(inner))) return value.end;
    std::string_view sentinel = sentinel_for(value.inner_begin, value.inner_end);
    // A JSON member is written with one space after its colon.
    bool json_member = key.quote == '"' && value.quote == '"' && separator == ':';
    if (json_member) {
      mask_json_value(key.close_end, value.inner_begin, value.inner_end, sentinel);
    } else {
      mask(value.inner_begin, value.inner_end, sentinel);
    }
    return value.end;
  }

  // A sensitive key's tuple or list of plain values (`auth=("bob", "…")`) is masked whole; one
  // that holds members or pairs is searched instead.
  std::size_t assign_group(std::size_t open) {
    char close = text_[open] == '(' ? ')' : ']';
    std::size_t end = open + 1;
    int depth = 1;
    for (; end < limit() && !is_line_break(text_[end]); ++end) {
      char c = text_[end];
      if (c == ':' || c == '=' || c == '{') return open + 1;
      if (c == text_[open]) ++depth;
      if (c == close && --depth == 0) break;
    }
    if (end == open + 1 || (end < limit() && text_[end] != close)) return open + 1;
    std::string_view inner = text_.substr(open + 1, end - open - 1);
    std::string_view whole = text_.substr(open, end + 1 - open);
    if (is_inert_value(whole, false) || is_inert_value(inner, false)) return end;
    mask(open + 1, end, sentinel_for(open + 1, end));
    return end;
  }

  // --- Quotes, URLs, elements --------------------------------------------------------------

  std::size_t on_quote(std::size_t at) {
    std::optional<QuoteToken> token = token_at(at);
    if (!token) {
      std::size_t end = at;
      while (end < text_.size() && text_[end] == '\\') ++end;
      return std::max(end, at + 1);
    }
    if (!closes_.empty() && closes_.back() == at) {
      closes_.pop_back();
      last_close_ = token->end() - 1;
      return token->end();
    }
    if (token->quote == '\'' && token->escapes == 0 && at > 0 && is_word_char(text_[at - 1])) {
      return token->end();
    }
    std::size_t close = closing_token(*token, std::min(line_end(token->end()), limit()));
    if (close != NOT_FOUND) closes_.push_back(close);
    return token->end();
  }

  std::size_t on_angle(std::size_t at) {
    std::size_t sentinel = leading_sentinel_length(text_.substr(at));
    if (sentinel > 0) return at + sentinel;
    if (at + 1 < text_.size() && is_ascii_letter(text_[at + 1])) pend_element_content(at);
    return at + 1;
  }

  // `<password>…</password>`: an element named after a secret holds it.
  void pend_element_content(std::size_t at) {
    std::size_t name_end = at + 1;
    while (name_end < limit() && (is_token_char(text_[name_end]) || text_[name_end] == ':')) {
      ++name_end;
    }
    std::string_view name = text_.substr(at + 1, name_end - at - 1);
    std::size_t colon = name.rfind(':');
    if (colon != name.npos) name.remove_prefix(colon + 1);
    if (!is_sensitive_key(name)) return;
    std::size_t gt = stop_after(name_end, TAG_RUN);
    if (gt < text_.size() && text_[gt] == '>') pend_content_after(gt);
  }

  // An attribute at `at` of a start tag: a "<" and a name before it on its line, no ">" between.
  bool inside_start_tag(std::size_t at) const {
    std::size_t floor = line_start(at);
    for (std::size_t i = at; i > floor; --i) {
      if (text_[i - 1] == '>') return false;
      if (text_[i - 1] == '<') return i < text_.size() && is_ascii_letter(text_[i]);
    }
    return false;
  }

  // The content of the element whose start tag ends at `gt`, unless the tag closes itself.
  void pend_content_after(std::size_t gt) {
    if (gt >= limit() || text_[gt - 1] == '/') return;
    std::size_t content_end = std::min(text_.find('<', gt + 1), limit());
    std::string_view content = text_.substr(gt + 1, content_end - gt - 1);
    std::string_view trimmed = base::trim_white_space(content);
    if (is_inert_value(trimmed, false)) return;
    std::size_t begin = gt + 1 + static_cast<std::size_t>(trimmed.data() - content.data());
    pending_ = {begin, begin + trimmed.size()};
  }

  // "scheme://": user information before the host, and at a cut an authority that may still be.
  std::size_t on_url(std::size_t colon) {
    std::size_t scheme = colon;
    while (scheme > 0 &&
           (is_ascii_letter(text_[scheme - 1]) || is_ascii_digit(text_[scheme - 1]) ||
            text_[scheme - 1] == '+' || text_[scheme - 1] == '-' || text_[scheme - 1] == '.')) {
      --scheme;
    }
    std::string_view name = text_.substr(scheme, colon - scheme);
    std::size_t begin = colon + 3;
    if (!std::any_of(name.begin(), name.end(), is_ascii_letter)) return begin;
    return user_information(begin, false);
  }

  // The authority from `begin`: user information ends at the last "@" before the host, even
  // when a password holds "/", "@" or ":" (`user:pa/ss@host`), but a port is no password.
  std::size_t user_information(std::size_t begin, bool password_only) {
    std::size_t url_end = std::min(stop_after(begin, URL_RUN), limit());
    std::string_view url = text_.substr(begin, url_end - begin);
    std::size_t host_start = url.find_first_of("/?#");
    std::string_view authority = url.substr(0, host_start);
    std::size_t at_sign = authority.rfind('@');
    std::size_t colon = authority.find(':');
    bool password = colon != authority.npos &&
                    !std::all_of(authority.begin() + static_cast<std::ptrdiff_t>(colon) + 1,
                                 authority.end(), is_ascii_digit);
    if (at_sign == authority.npos && password) at_sign = url.rfind('@');
    if (at_sign == authority.npos || at_sign == url.npos) {
      bool open = host_start == url.npos && url_end == text_.size() && !url.empty();
      if (reaches_cut(url_end) && open && leading_sentinel_length(url) == 0) {
        mask(begin, url_end, REDACTED);
        return url_end;
      }
      return begin;
    }
    std::string_view info = url.substr(0, at_sign);
    if (info.empty() || is_redacted_sentinel(info) || (password_only && !password)) {
      return begin + at_sign + 1;
    }
    mask(begin, begin + at_sign, REDACTED);
    return begin + at_sign + 1;
  }

  // Protocol-relative `//user:pass@host`.
  std::size_t on_slash(std::size_t at) {
    if (!holds_at(text_, at, "//")) return at + 1;
    char before = at > 0 ? text_[at - 1] : ' ';
    bool starts = at == 0 || is_blank_at(text_, at - 1) || is_quote(before) || before == '=' ||
                  before == '(' || before == ',' || before == '[';
    return starts ? user_information(at + 2, true) : at + 2;
  }

  // Oracle's `user/pass@//host` and JDBC thin `thin:user/pass@host`.
  std::size_t on_at_sign(std::size_t at) {
    auto ends_login = [](char c) {
      return is_quote(c) || c == ':' || c == '=' || c == '(' || c == '<' || c == '>' || c == '@';
    };
    std::size_t floor = at > LONGEST_KEY ? at - LONGEST_KEY : 0;
    std::size_t begin = at;
    while (begin > floor && !ends_login(text_[begin - 1]) && !is_blank_at(text_, begin - 1)) {
      --begin;
    }
    // A run longer than a login, or one that an earlier mask took or ends, is none.
    if ((begin > 0 && begin == floor) || begin < copied_ || follows_sentinel(begin)) return at + 1;
    std::string_view login = text_.substr(begin, at - begin);
    std::size_t slash = login.find('/');
    if (slash == login.npos || slash == 0 || slash + 1 == login.size()) return at + 1;
    bool thin = begin >= 5 && ascii_iequals(text_.substr(begin - 5, 5), "thin:");
    bool easy_connect = holds_at(text_, at, "@//");
    if (thin || easy_connect) mask(begin, at, REDACTED);
    return at + 1;
  }
};

}  // namespace

namespace {

// Walks `text`, and its output again while a mask may have changed what stands around it (a
// quote it took along, a key it cut short), until that is left alone; `on_walk` sees each
// walk's edits. Every walk that changes the text hides more of it, so this ends; the bound is a
// guard.
template <class OnWalk>
std::optional<std::string> walk_until_settled(std::string_view text, TextEnd end,
                                              Scanner::Layout layout, OnWalk on_walk) {
  Scanner::Walk walk = Scanner(text, end, layout).run();
  if (!walk.text) return std::nullopt;
  on_walk(walk.edits);
  std::string masked = std::move(*walk.text);
  constexpr int most_walks = 8;
  for (int walks = 1; !walk.settled && walks < most_walks; ++walks) {
    walk = Scanner(masked, TextEnd::whole, layout).run();
    if (!walk.text) break;
    on_walk(walk.edits);
    masked = std::move(*walk.text);
  }
  return masked;
}

// How many layers of percent escapes are read: a value encoded into a query that is encoded
// again is common; more is a guard against a text built to be decoded without end.
constexpr int MOST_DECODINGS = 3;

// The byte that a percent escape at `at` stands for.
std::optional<unsigned char> escaped_byte(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
  int high = base::hex_digit_value(text[at + 1]);
  int low = base::hex_digit_value(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

// A text with its percent escapes decoded where they stand for text (printable ASCII, tabs,
// line breaks, whole UTF-8 characters), and where each of its bytes began in the text it came
// from. Escaped "?", "&" and "#" stay: decoded, they would read as the structure of the query
// that holds them, where they are a value's (an inner query the walk reads by its escapes).
struct DecodedText {
  std::string text;
  std::vector<std::size_t> origin;  // one more than `text` has bytes: the source's end
};

// How many escapes from `at` decode to one character, and its bytes; 0 when they do not.
std::size_t escaped_character(std::string_view text, std::size_t at, std::string& bytes) {
  bytes.clear();
  std::optional<unsigned char> lead = escaped_byte(text, at);
  if (!lead) return 0;
  if (*lead < 0x80) {
    bool text_byte =
        (*lead >= 0x20 && *lead < 0x7f) || *lead == '\t' || *lead == '\n' || *lead == '\r';
    if (!text_byte || *lead == '?' || *lead == '&' || *lead == '#') return 0;
    bytes.push_back(static_cast<char>(*lead));
    return 1;
  }
  std::size_t length = *lead >= 0xF0 ? 4 : *lead >= 0xE0 ? 3 : 2;
  for (std::size_t i = 0; i < length; ++i) {
    std::optional<unsigned char> byte = escaped_byte(text, at + 3 * i);
    if (!byte) return 0;
    bytes.push_back(static_cast<char>(*byte));
  }
  base::Utf8Char c = base::decode_utf8(bytes, 0);
  return c.valid && c.length == length ? length : 0;
}

std::optional<DecodedText> decode_escapes(std::string_view text) {
  std::size_t first = text.find('%');
  if (first == text.npos) return std::nullopt;
  DecodedText decoded;
  decoded.text.assign(text.substr(0, first));
  decoded.origin.resize(first);
  for (std::size_t at = 0; at < first; ++at) decoded.origin[at] = at;
  bool escaped = false;
  std::string bytes;
  for (std::size_t at = first; at < text.size();) {
    std::size_t escapes = text[at] == '%' ? escaped_character(text, at, bytes) : 0;
    if (escapes == 0) {
      decoded.origin.push_back(at);
      decoded.text.push_back(text[at++]);
      continue;
    }
    for (std::size_t i = 0; i < escapes; ++i) decoded.origin.push_back(at + 3 * i);
    decoded.text += bytes;
    escaped = true;
    at += 3 * escapes;
  }
  decoded.origin.push_back(text.size());
  return escaped ? std::optional(std::move(decoded)) : std::nullopt;
}

// The decoded text after up to `MOST_DECODINGS` layers, with where each byte began in `text`.
std::optional<DecodedText> decode_layers(std::string_view text) {
  std::optional<DecodedText> decoded = decode_escapes(text);
  for (int layer = 1; decoded && layer < MOST_DECODINGS; ++layer) {
    std::optional<DecodedText> inner = decode_escapes(decoded->text);
    if (!inner) break;
    for (std::size_t& at : inner->origin) at = decoded->origin[at];
    decoded = std::move(inner);
  }
  return decoded;
}

// What the walks made of a text, as runs of that text and what the masks put in: each walk's
// edits are laid over the pieces the walks before left.
class EditedText {
 public:
  explicit EditedText(std::size_t size) : pieces_{{0, size, {}}} {}

  void apply(const std::vector<Edit>& edits) {
    std::vector<Piece> next;
    std::size_t index = 0;        // the piece that holds `at`
    std::size_t piece_begin = 0;  // where in the edited text that piece begins
    std::size_t at = 0;
    // The text from `at` to `until`, taken along when `keep`, else dropped.
    auto advance = [&](std::size_t until, bool keep) {
      while (index < pieces_.size() && at < until) {
        const Piece& piece = pieces_[index];
        std::size_t skip = at - piece_begin;
        std::size_t take = std::min(piece.size() - skip, until - at);
        if (keep) next.push_back(piece.part(skip, take));
        at += take;
        if (skip + take == piece.size()) {
          ++index;
          piece_begin = at;
        }
      }
    };
    for (const Edit& edit : edits) {
      advance(edit.begin, true);
      advance(edit.end, false);
      next.push_back({0, 0, edit.with});
    }
    advance(std::string_view::npos, true);
    pieces_ = std::move(next);
  }

  // The edited text, with the runs copied from `source` where byte `i` of the walked text began
  // at `origin[i]`.
  std::string render(std::string_view source, const std::vector<std::size_t>& origin) const {
    std::string out;
    for (const Piece& piece : pieces_) {
      if (piece.is_run()) {
        out.append(source.substr(origin[piece.begin], origin[piece.end] - origin[piece.begin]));
      } else {
        out.append(piece.put);
      }
    }
    return out;
  }

 private:
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string put;  // a mask's text; a run of the walked text when empty

    bool is_run() const { return put.empty(); }
    std::size_t size() const { return is_run() ? end - begin : put.size(); }
    Piece part(std::size_t skip, std::size_t take) const {
      if (is_run()) return {begin + skip, begin + skip + take, {}};
      return {0, 0, put.substr(skip, take)};
    }
  };

  std::vector<Piece> pieces_;
};

}  // namespace

std::optional<std::string> mask_secrets(std::string_view text, TextEnd end) {
  // Percent escapes hide separators, quotes and word bounds from the walk, which reads the text
  // decoded; what it masks there is masked in the text as it came, the rest kept as it was.
  std::optional<DecodedText> decoded = decode_layers(text);
  if (!decoded) {
    return walk_until_settled(text, end, Scanner::Layout::normalized,
                              [](const std::vector<Edit>&) {});
  }
  EditedText edited(decoded->text.size());
  bool masked = walk_until_settled(decoded->text, end, Scanner::Layout::kept,
                                   [&](const std::vector<Edit>& edits) { edited.apply(edits); })
                    .has_value();
  if (!masked) return std::nullopt;
  return edited.render(text, decoded->origin);
}

std::optional<TokenKind> credential_kind(std::string_view value) {
  std::array<bool, 4> found{};
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (!is_word_char(value[at]) || (at > 0 && is_word_char(value[at - 1]))) continue;
    bool run_start = at == 0 || !is_token_char(value[at - 1]);
    if (std::optional<Credential> credential = credential_at(value, at, run_start)) {
      if (credential->kind) found[static_cast<std::size_t>(*credential->kind)] = true;
    }
    std::size_t word_end = at;
    while (word_end < value.size() && is_word_char(value[word_end])) ++word_end;
    std::optional<SchemeCredential> scheme = scheme_credential(value, at, word_end);
    if (scheme && !scheme->cut) found[static_cast<std::size_t>(scheme->kind)] = true;
  }
  for (TokenKind kind : {TokenKind::jwt, TokenKind::bearer, TokenKind::basic, TokenKind::api_key}) {
    if (found[static_cast<std::size_t>(kind)]) return kind;
  }
  return std::nullopt;
}

}  // namespace vistrel::core
