/*
 * Reads one JSON value at a time by peeking at its kind and then either reading or skipping it, so
 * the reader moves past the value both ways. A wrong kind gives an empty optional or false, while
 * an error from the reader is passed on to the caller. Strings go through TextStore, which hands
 * back a view into its input or into a heap copy.
 */
#include "cdp/sections/streamed_json.hpp"

namespace vistrel::cdp {

namespace {

using json::Reader;

// Consumes the unwanted value; if it were left in place, the caller's next read would start on it.
template <class T>
json::ReadResult<std::optional<T>> skipped(Reader& reader) {
  if (auto skip = reader.skip_value(); !skip) return base::fail(std::move(skip).error());
  return std::optional<T>();
}

// The container through `read` when the next value is of its kind, else the value skipped.
template <class Read>
json::ReadResult<bool> read_container_if(Reader& reader, Reader::Next kind, Read read) {
  // The kind is noted before anything is read, because afterwards the reader stands at whatever
  // follows the value.
  bool matches = reader.peek_next() == kind;
  auto done = matches ? read() : reader.skip_value();
  if (!done) return base::fail(std::move(done).error());
  return matches;
}

}  // namespace

std::string_view TextStore::keep(std::string_view text) {
  const char* begin = input_->data();
  // The end may coincide with the input's end: in an input of 100 bytes, a view of 10 bytes at
  // offset 90 still counts as inside.
  if (text.data() >= begin && text.data() + text.size() <= begin + input_->size()) return text;
  return store(std::string(text));
}

std::string_view TextStore::store(std::string text) {
  // Each copy is a heap object of its own, so growth of the vector moves only pointers. Short
  // strings held directly in the vector would take their characters with them and leave earlier
  // views dangling.
  copies_.push_back(std::make_unique<std::string>(std::move(text)));
  return *copies_.back();
}

json::ReadResult<std::optional<std::string_view>> read_text_if_string(Reader& reader,
                                                                      TextStore& texts) {
  if (reader.peek_next() != Reader::Next::string) return skipped<std::string_view>(reader);
  auto text = reader.read_string_view();
  if (!text) return base::fail(std::move(text).error());
  return std::optional<std::string_view>(texts.keep(*text));
}

json::ReadResult<std::optional<std::uint64_t>> read_u64_if_integer(Reader& reader) {
  if (reader.peek_next() != Reader::Next::number) return skipped<std::uint64_t>(reader);
  auto number = reader.read_value();
  if (!number) return base::fail(std::move(number).error());
  return number->as_u64();
}

json::ReadResult<std::optional<bool>> read_bool_if_boolean(Reader& reader) {
  if (reader.peek_next() != Reader::Next::boolean) return skipped<bool>(reader);
  auto flag = reader.read_bool();
  if (!flag) return base::fail(std::move(flag).error());
  return std::optional<bool>(*flag);
}

json::ReadResult<bool> read_members_if_object(Reader& reader, Reader::MemberFn read) {
  return read_container_if(reader, Reader::Next::object,
                           [&] { return reader.read_object("a map", read); });
}

json::ReadResult<bool> read_elements_if_array(Reader& reader, Reader::ElementFn read) {
  return read_container_if(reader, Reader::Next::array,
                           [&] { return reader.read_seq("a sequence", read); });
}

}  // namespace vistrel::cdp
