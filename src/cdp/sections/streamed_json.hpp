#pragma once

// Reading the browser's protocol JSON straight from its text into a section's own records, as
// forgiving as the lookups of protocol_json.hpp: a value of the wrong kind is skipped and counts
// as absent. Texts stay views into the input; only those that need a copy are stored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"

namespace vistrel::cdp {

// The text of one read and the texts that cannot be views into it: unescaped strings and number
// texts. Views it hands out live as long as the store, moves included.
class TextStore {
 public:
  explicit TextStore(std::string input)
      : input_(std::make_unique<const std::string>(std::move(input))) {}

  std::string_view input() const { return *input_; }
  // The text itself when it lies in the input, otherwise a stored copy.
  std::string_view keep(std::string_view text);
  std::string_view store(std::string text);

 private:
  // On the heap, so that views into it survive moves of the store.
  std::unique_ptr<const std::string> input_;
  std::vector<std::unique_ptr<std::string>> copies_;
};

// Moves a read value into its target, or passes the refusal on.
template <class T>
json::Status assign_read(json::ReadResult<T> read, T& target) {
  if (!read) return base::fail(std::move(read).error());
  target = std::move(*read);
  return {};
}

// A string's text; any other value is skipped and gives nothing.
json::ReadResult<std::optional<std::string_view>> read_text_if_string(json::Reader& reader,
                                                                      TextStore& texts);
// A JSON integer >= 0 that fits 64 bits; any other value is skipped and gives nothing.
json::ReadResult<std::optional<std::uint64_t>> read_u64_if_integer(json::Reader& reader);
json::ReadResult<std::optional<bool>> read_bool_if_boolean(json::Reader& reader);
// The members of an object or the elements of an array, each through `read`; any other value
// is skipped, and then the result is false.
json::ReadResult<bool> read_members_if_object(json::Reader& reader, json::Reader::MemberFn read);
json::ReadResult<bool> read_elements_if_array(json::Reader& reader, json::Reader::ElementFn read);

}  // namespace vistrel::cdp
