#pragma once

// A command line held as one text and its words: the splitter that reads a command line the way
// a shell groups its words, and the joiner that writes argument lists (Linux keeps them apart)
// so that the splitter gives every argument back whole. Both read one set of characters.

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::native::os {

// Double quotes and apostrophes open quoted runs (dropped), Unicode white space ends a word,
// empty words are dropped.
std::vector<std::string> split_command_line(std::string_view command_line);

// The words joined by blanks, each quoted where the splitter would otherwise cut or change it:
// an empty word, or one holding white space or a quote character. A word holding both quote
// characters has each double quote in apostrophes and the runs between in double quotes.
std::string join_command_line(const std::vector<std::string_view>& words);

}  // namespace vistrel::native::os
