/*
 * Lists the user tables of a database with the root page of each, by walking the schema b-tree
 * from page 1. read_sqlite_schema() keeps a stack of page numbers: interior pages push their
 * children, and leaf pages have their cells decoded into entries. A cell's payload is gathered
 * first, if need be from overflow pages, then split by its record header into columns, from which
 * type, name and root page are taken. A cell that fails on this path is skipped, while a b-tree
 * page that cannot be read fails the whole walk.
 */
#include <array>
#include <unordered_set>

#include "base/text.hpp"
#include "native/sqlite.hpp"
#include "native/sqlite_format.hpp"

namespace vistrel::native {

namespace {

using core::CollectError;

// Tested before an overflow page is read, so a gathered record can pass it by part of a page: with
// 512 usable bytes and 39 kept locally, eight pages of 508 give 4103.
constexpr std::size_t kMaxSchemaRecordBytes = 4096;
constexpr std::size_t kMaxSchemaOverflowPages = 16;
// Type, name, tbl_name and rootpage. The SQL text comes after them, so a record cut short inside
// it still decodes.
constexpr std::size_t kSchemaColumnsRead = 4;

// Bytes of the payload kept on the b-tree page itself, by the format's spill rule.
std::uint64_t local_payload_size(std::uint64_t payload, std::uint64_t usable) {
  // With 512 usable bytes at most 477 stay local and, once a payload spills, at least 39. A
  // payload of 600 keeps 39 + 561 % 508 = 92, which leaves exactly one full overflow page; 1000
  // would keep 39 + 453 = 492, above 477, so it keeps 39.
  const std::uint64_t max_local = usable > 35 ? usable - 35 : 0;
  if (payload <= max_local) return payload;
  const std::uint64_t scaled = (usable > 12 ? usable - 12 : 0) * 32 / 255;
  const std::uint64_t min_local = scaled > 23 ? scaled - 23 : 0;
  const std::uint64_t overflow_unit = usable > 4 ? usable - 4 : 0;
  const std::uint64_t spill = payload > min_local ? payload - min_local : 0;
  const std::uint64_t local = min_local + (overflow_unit == 0 ? spill : spill % overflow_unit);
  return local <= max_local ? local : min_local;
}

// Appends payload bytes from the overflow chain starting at `page` until the record is whole,
// the byte or page limit is reached or a page cannot be read.
void gather_overflow(const SqliteFile& file, std::uint32_t page, std::uint64_t payload,
                     std::string& gathered) {
  const std::uint64_t wanted = std::min<std::uint64_t>(payload, kMaxSchemaRecordBytes);
  const std::size_t unit = file.usable_size - 4;
  for (std::size_t followed = 0; page != 0 && followed < kMaxSchemaOverflowPages; ++followed) {
    if (gathered.size() >= wanted) return;
    auto bytes = read_sqlite_page(file, page);
    if (!bytes || bytes->size() < 4) return;
    page = read_be32(*bytes, 0);
    // `gathered` is shorter than `wanted` here, hence than the payload, so the subtraction cannot
    // wrap.
    const std::uint64_t take =
        std::min<std::uint64_t>({unit, bytes->size() - 4, payload - gathered.size()});
    gathered.append(*bytes, 4, static_cast<std::size_t>(take));
  }
}

// The payload of a leaf cell as far as the schema needs it; none for a malformed cell.
std::optional<std::string> schema_cell_payload(const SqliteFile& file, std::string_view page,
                                               std::size_t offset) {
  auto payload = read_sqlite_varint(page.substr(offset));
  if (!payload) return std::nullopt;
  offset += payload->length;
  auto rowid = read_sqlite_varint(page.substr(offset));
  if (!rowid) return std::nullopt;
  offset += rowid->length;
  const std::uint64_t local = local_payload_size(payload->value, file.usable_size);
  if (!fits(page.size(), offset, local)) return std::nullopt;
  std::string gathered(page.substr(offset, static_cast<std::size_t>(local)));
  const std::size_t overflow_pointer = offset + static_cast<std::size_t>(local);
  // If the pointer lies outside the page or the chain breaks off, the bytes gathered so far are
  // still returned; first_record_values() decides whether the four columns are whole.
  if (payload->value > local && fits(page.size(), overflow_pointer, 4)) {
    gather_overflow(file, read_be32(page, overflow_pointer), payload->value, gathered);
  }
  return gathered;
}

// Bytes a value of this serial type takes; none for the reserved types 10 and 11.
std::optional<std::uint64_t> serial_type_size(std::uint64_t type) {
  // NULL, integers of 1, 2, 3, 4, 6 and 8 bytes, an 8-byte float, then the constants 0 and 1,
  // which take no bytes. From 12 on, even types are blobs and odd ones text: 23 is a text of (23 -
  // 13) / 2 = 5 bytes.
  static constexpr std::array<std::uint64_t, 10> kFixed{0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  if (type < kFixed.size()) return kFixed[type];
  if (type == 10 || type == 11) return std::nullopt;
  return (type - (type % 2 == 0 ? 12 : 13)) / 2;
}

struct RecordValue {
  std::uint64_t type = 0;
  std::string_view bytes;
};

// The values are views into `record`, which must outlive them. The header size counts its own
// varint, so a size below that varint's length is malformed.
std::optional<std::array<RecordValue, kSchemaColumnsRead>> first_record_values(
    std::string_view record) {
  auto header_size = read_sqlite_varint(record);
  if (!header_size || header_size->value > record.size() ||
      header_size->value < header_size->length) {
    return std::nullopt;
  }
  const auto header_end = static_cast<std::size_t>(header_size->value);
  std::array<RecordValue, kSchemaColumnsRead> values;
  std::size_t type_offset = header_size->length;
  std::size_t value_offset = header_end;
  for (RecordValue& value : values) {
    // Cutting at `header_end` keeps a type from being read out of the value bytes; a header with
    // fewer than four types runs out here and gives none.
    auto type = read_sqlite_varint(record.substr(0, header_end).substr(type_offset));
    if (!type) return std::nullopt;
    type_offset += type->length;
    const std::optional<std::uint64_t> size = serial_type_size(type->value);
    if (!size || !fits(record.size(), value_offset, *size)) return std::nullopt;
    value = {type->value, record.substr(value_offset, static_cast<std::size_t>(*size))};
    value_offset += static_cast<std::size_t>(*size);
  }
  return values;
}

std::optional<std::string> text_value(const RecordValue& value) {
  if (value.type < 13 || value.type % 2 == 0) return std::nullopt;
  return base::to_valid_utf8(value.bytes);
}

// Integers are big-endian two's complement, so a set top bit means a negative number: 200 is
// stored as 00 c8 and passes, a lone 80 is -128 and does not.
std::optional<std::uint32_t> root_page_value(const RecordValue& value) {
  if (value.type == 8) return 0;
  if (value.type == 9) return 1;
  if (value.type < 1 || value.type > 6) return std::nullopt;
  if (static_cast<unsigned char>(value.bytes[0]) & 0x80u) return std::nullopt;
  std::uint64_t number = 0;
  for (char byte : value.bytes) number = number << 8 | static_cast<unsigned char>(byte);
  if (number > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<SqliteSchemaEntry> decode_schema_row(const SqliteFile& file, std::string_view page,
                                                   std::size_t offset) {
  const std::optional<std::string> record = schema_cell_payload(file, page, offset);
  if (!record) return std::nullopt;
  const auto values = first_record_values(*record);
  if (!values) return std::nullopt;
  const std::optional<std::string> type = text_value((*values)[0]);
  std::optional<std::string> name = text_value((*values)[1]);
  const std::optional<std::uint32_t> root = root_page_value((*values)[3]);
  // An absent `type` compares unequal to the literal, so it is refused here too. Root page 0 is
  // kept.
  if (!root || type != "table" || !name || name->starts_with("sqlite_")) return std::nullopt;
  return SqliteSchemaEntry{std::move(*name), *root};
}

// Pushed from right to left so that the left-most child is popped first: pages are walked in key
// order, and a walk cut by the budget keeps the earliest rows.
void push_interior_children(const BtreePage& page, std::vector<std::uint32_t>& stack) {
  if (auto right = right_most_child(page)) stack.push_back(*right);
  for (std::size_t index = page.pointers_in_page(); index-- > 0;) {
    if (auto offset = cell_offset(page, index)) {
      if (auto child = child_page_at(page, *offset)) stack.push_back(*child);
    }
  }
}

void read_leaf_rows(const SqliteFile& file, const BtreePage& page,
                    std::vector<SqliteSchemaEntry>& entries) {
  for (std::size_t index = 0; index < page.pointers_in_page(); ++index) {
    const std::optional<std::size_t> offset = cell_offset(page, index);
    if (!offset) continue;
    if (auto entry = decode_schema_row(file, page.bytes, *offset)) {
      entries.push_back(std::move(*entry));
    }
  }
}

}  // namespace

// `truncated` is set but never cleared, so the caller must initialise it.
base::Result<std::vector<SqliteSchemaEntry>, CollectError> read_sqlite_schema(
    const SqliteFile& file, bool& truncated) {
  std::vector<SqliteSchemaEntry> entries;
  std::vector<std::uint32_t> stack{1};
  std::unordered_set<std::uint32_t> visited;
  while (!stack.empty()) {
    const std::uint32_t number = stack.back();
    stack.pop_back();
    // A page reached twice is read once, which also ends the walk of a tree that loops back on
    // itself.
    if (!visited.insert(number).second) continue;
    if (visited.size() > SQLITE_PAGE_BUDGET) {
      truncated = true;
      break;
    }
    auto bytes = read_sqlite_page(file, number);
    if (!bytes) return base::fail(std::move(bytes).error());
    const std::optional<BtreePage> page = view_btree_page(*bytes, number);
    if (!page) continue;
    if (page->type == kInteriorTablePage) push_interior_children(*page, stack);
    if (page->type == kLeafTablePage) read_leaf_rows(file, *page, entries);
  }
  return entries;
}

}  // namespace vistrel::native
