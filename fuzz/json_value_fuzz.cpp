// Feeds arbitrary bytes to the JSON reader: as a dynamic value (with the limits the program
// uses), through skipping, and through the typed readers of a small record. No input may crash,
// every refusal must carry a message, and every value read must write and read back equal.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

using vistrel::json::FieldSpec;
using vistrel::json::Reader;
using vistrel::json::ReaderOptions;
using vistrel::json::RecordSpec;
using vistrel::json::Status;
using vistrel::json::Value;
using vistrel::json::Writer;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_refusal(const vistrel::json::ReadError& error, std::string_view input) {
  require(!error.message.empty() && error.line >= 1 && error.column <= input.size());
}

void check_round_trip(const Value& value, ReaderOptions options) {
  for (auto layout : {Writer::Layout::pretty, Writer::Layout::compact}) {
    const std::string text = vistrel::json::to_json_text(value, layout);
    auto again = vistrel::json::parse_value(text, options);
    require(again && *again == value && vistrel::json::to_json_text(*again, layout) == text);
  }
}

void fuzz_value(std::string_view input, ReaderOptions options) {
  auto value = vistrel::json::parse_value(input, options);
  if (!value) return check_refusal(value.error(), input);
  check_round_trip(*value, options);
  Reader skipper(input, options);
  require(skipper.skip_value() && skipper.finish());
}

constexpr FieldSpec kFields[] = {{"id", true}, {"n"}, {"tags"}, {"kind"}, {"box"}, {"map"}};
constexpr RecordSpec kRecord{"Fuzz", kFields};
constexpr std::string_view kKinds[] = {"a", "b", "c"};

Status read_field(std::size_t index, Reader& reader) {
  switch (index) {
    case 0: {
      std::string id;
      return vistrel::json::assign(reader.read_string(), id);
    }
    case 1: {
      auto number = reader.read_optional_u64();
      return number ? Status{} : vistrel::base::fail(std::move(number).error());
    }
    case 2:
      return reader.read_seq("a sequence", [](Reader& r) { return r.skip_value(); });
    case 3: {
      auto kind = reader.read_unit_enum(kKinds);
      return kind ? Status{} : vistrel::base::fail(std::move(kind).error());
    }
    case 4:
      return reader.read_tuple(2, [](Reader& r) {
        auto number = r.read_i32();
        return number ? Status{} : vistrel::base::fail(std::move(number).error());
      });
    default: {
      auto map = reader.read_string_map();
      return map ? Status{} : vistrel::base::fail(std::move(map).error());
    }
  }
}

void fuzz_record(std::string_view input) {
  Reader reader(input);
  auto status = reader.read_record(kRecord, read_field);
  if (status) status = reader.finish();
  if (!status) check_refusal(status.error(), input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz_value(input, ReaderOptions{});
  fuzz_value(input, ReaderOptions{512, true});
  fuzz_record(input);
  return 0;
}
