#include "json/reader.hpp"

#include <fmt/format.h>

namespace vistrel::json {

std::string ReadError::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

Reader::Reader(std::string_view input, ReaderOptions options)
    : input_(input),
      remaining_depth_(options.depth_limit),
      replace_lone_surrogates_(options.replace_lone_surrogates) {}

ReadError Reader::error_here(std::string message) const { return {std::move(message), 1, index_}; }

namespace {
ReadError pending() { return {"reader pending", 1, 0}; }
}  // namespace

ReadResult<std::string> Reader::read_string() { return base::fail(pending()); }
ReadResult<bool> Reader::read_bool() { return base::fail(pending()); }
ReadResult<std::uint64_t> Reader::read_unsigned(std::uint64_t, std::string_view) {
  return base::fail(pending());
}
ReadResult<std::int64_t> Reader::read_signed(std::int64_t, std::int64_t, std::string_view) {
  return base::fail(pending());
}
ReadResult<std::uint16_t> Reader::read_u16() { return base::fail(pending()); }
ReadResult<std::uint32_t> Reader::read_u32() { return base::fail(pending()); }
ReadResult<std::uint64_t> Reader::read_u64() { return base::fail(pending()); }
ReadResult<std::size_t> Reader::read_usize() { return base::fail(pending()); }
ReadResult<std::int32_t> Reader::read_i32() { return base::fail(pending()); }
ReadResult<std::int64_t> Reader::read_i64() { return base::fail(pending()); }
ReadResult<double> Reader::read_f64() { return base::fail(pending()); }
ReadResult<bool> Reader::read_null() { return base::fail(pending()); }
ReadResult<std::optional<std::string>> Reader::read_optional_string() {
  return base::fail(pending());
}
ReadResult<std::optional<std::uint64_t>> Reader::read_optional_u64() {
  return base::fail(pending());
}
Status Reader::read_seq(std::string_view, ElementFn) { return base::fail(pending()); }
Status Reader::read_tuple(std::size_t, ElementFn) { return base::fail(pending()); }
Status Reader::read_object(std::string_view, MemberFn) { return base::fail(pending()); }
ReadResult<std::map<std::string, std::string>> Reader::read_string_map() {
  return base::fail(pending());
}
ReadResult<std::vector<std::string>> Reader::read_string_list() { return base::fail(pending()); }
ReadResult<std::size_t> Reader::read_unit_enum(std::span<const std::string_view>) {
  return base::fail(pending());
}
Status Reader::read_record(const RecordSpec&, FieldFn) { return base::fail(pending()); }
Status Reader::skip_value() { return base::fail(pending()); }
ReadResult<Value> Reader::read_value() { return base::fail(pending()); }
Status Reader::finish() { return base::fail(pending()); }

ReadResult<Value> parse_value(std::string_view input, ReaderOptions options) {
  return parse_document(input, options, [](Reader& reader) { return reader.read_value(); });
}

}  // namespace vistrel::json
