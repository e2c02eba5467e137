/*
 * Builds the ids that snapshots are saved under and takes file names apart again. A target's text
 * is masked, then passed through slugify, and the resulting key is joined to a time by one of the
 * id builders. parse_store_file_name reverses this by cutting at the first hyphen, so the time,
 * and whatever follows its underscore, must hold no hyphen, while the slug may hold several.
 */
#include "core/store_names.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/atomic_write.hpp"
#include "base/text.hpp"
#include "core/redact.hpp"

namespace vistrel::core {
namespace {

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

bool is_present(const std::optional<std::string>& text) { return text && !is_blank(*text); }

std::string_view file_name_part(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct KindAndStem {
  StoreFileKind kind;
  std::string_view stem;
};

// Checked in this order: ".vistrel.txt" before the plain ".txt".
constexpr std::pair<std::string_view, StoreFileKind> kExtensions[] = {
    {".json", StoreFileKind::json},
    {".vistrel.txt", StoreFileKind::text},
    {".txt", StoreFileKind::text},
};

std::optional<KindAndStem> split_extension(std::string_view name) {
  for (auto [suffix, kind] : kExtensions) {
    // With ".txt" tried first, "a.vistrel.txt" would leave the stem "a.vistrel" instead of "a".
    if (name.ends_with(suffix))
      return KindAndStem{kind, name.substr(0, name.size() - suffix.size())};
  }
  return std::nullopt;
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string slug;
  std::size_t produced = 0;
  bool last_was_alnum = false;
  // The cap counts hyphens too and applies before the trim below: 47 letters followed by " bcd"
  // stop at 48 with a hyphen, and 47 characters are returned.
  for (std::size_t offset = 0; offset < text.size() && produced < SLUG_MAX_CHARS;) {
    base::Utf8Char c = base::decode_utf8(text, offset);
    offset += c.length;
    if (is_ascii_alnum(c.code_point)) {
      slug.push_back(base::ascii_lower(static_cast<char>(c.code_point)));
      last_was_alnum = true;
      ++produced;
    } else if (last_was_alnum) {
      // The flag is clear at the start and after a hyphen, so leading separators add nothing and
      // "--Hello--World--" becomes "hello-world".
      slug.push_back('-');
      last_was_alnum = false;
      ++produced;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string("app") : slug;
}

std::string snapshot_target_key(const model::Snapshot& snapshot) {
  const model::TargetMeta& target = snapshot.target;
  // Masking comes before slugify, which would erase the punctuation around a secret. The choice
  // rests on blankness, not on the slug: a label without ASCII letters or digits yields "app", and
  // the title is not tried.
  if (!is_blank(target.label)) return slugify(redact_text(target.label));
  if (is_present(target.title)) return slugify(redact_text(*target.title));
  if (is_present(target.exe)) return slugify(redact_text(file_name_part(*target.exe)));
  if (is_present(target.url)) return slugify(redact_url(*target.url));
  if (target.pid) return fmt::format("pid-{}", *target.pid);
  return "app";
}

std::string store_id(std::string_view time, std::string_view slug) {
  return fmt::format("{}-{}", time, slug);
}

std::string store_id_numbered(std::string_view time, unsigned n, std::string_view slug) {
  return fmt::format("{}_{:02}-{}", time, n, slug);
}

std::string store_id_sequenced(std::string_view time, std::uint64_t sequence,
                               std::string_view slug) {
  return fmt::format("{}_{}-{}", time, sequence, slug);
}

bool is_temporary_name(std::string_view name) { return name.starts_with(base::kTempFilePrefix); }

std::optional<StoreFileName> parse_store_file_name(std::string_view name) {
  if (is_temporary_name(name)) return std::nullopt;
  std::optional<KindAndStem> split = split_extension(name);
  if (!split) return std::nullopt;
  std::size_t hyphen = split->stem.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  std::string_view head = split->stem.substr(0, hyphen);
  // Without an underscore the find gives npos and the whole head is taken. The text after an
  // underscore is not checked: "20240501T102030005Z_junk-x" is accepted with slug "x".
  std::optional<base::UtcTime> time = base::parse_store_id_time(head.substr(0, head.find('_')));
  if (!time) return std::nullopt;
  return StoreFileName{split->kind, std::string(split->stem),
                       std::string(split->stem.substr(hyphen + 1)), *time};
}

}  // namespace vistrel::core
