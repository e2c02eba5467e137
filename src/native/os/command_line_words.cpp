/*
 * Splits in one pass over decoded characters and joins with the same character tests, so what the
 * splitter would act on gets quoted. There is no escape character: a backslash is plain text.
 */
#include "native/os/command_line_words.hpp"

#include "base/text.hpp"

namespace vistrel::native::os {

namespace {

bool is_quote(char32_t c) { return c == U'"' || c == U'\''; }

// What the splitter reads as more than a word's text.
bool is_word_syntax(char32_t c) { return is_quote(c) || base::is_white_space(c); }

bool is_plain_word(std::string_view word) {
  // An empty word is not plain: written bare, it would leave no trace in the line.
  bool plain = !word.empty();
  base::for_each_char(word, [&](char32_t c, std::size_t, std::size_t) {
    if (is_word_syntax(c)) plain = false;
  });
  return plain;
}

void append_word(std::string& line, std::string_view word) {
  if (is_plain_word(word)) {
    line += word;
    return;
  }
  bool has_double = word.find('"') != word.npos;
  bool has_single = word.find('\'') != word.npos;
  if (!has_double || !has_single) {
    char quote = has_double ? '\'' : '"';
    line += quote;
    line += word;
    line += quote;
    return;
  }
  // Neither quote can enclose the whole word, so it is written as touching runs, which the
  // splitter joins again: x"y'z becomes "x"'"'"y'z".
  while (!word.empty()) {
    std::size_t quote = word.find('"');
    if (quote != 0) line += '"' + std::string(word.substr(0, quote)) + '"';
    if (quote == word.npos) break;
    line += "'\"'";
    word.remove_prefix(quote + 1);
  }
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view command_line) {
  std::vector<std::string> words;
  std::string current;
  // Zero outside a quoted run, otherwise the character that opened it; the other quote character
  // is then ordinary text.
  char32_t quote = 0;
  base::for_each_char(command_line, [&](char32_t c, std::size_t offset, std::size_t length) {
    std::string_view bytes = command_line.substr(offset, length);
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current += bytes;
      }
    } else if (is_quote(c)) {
      quote = c;
    } else if (base::is_white_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // Gives the moved-from string a known, empty state before the next word.
      current.clear();
    } else {
      current += bytes;
    }
  });
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string join_command_line(const std::vector<std::string_view>& words) {
  std::string line;
  for (std::string_view word : words) {
    if (!line.empty()) line += ' ';
    append_word(line, word);
  }
  return line;
}

}  // namespace vistrel::native::os
