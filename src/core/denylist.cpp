/*
 * Decides whether a name, path, process, capture head or listed target is protected, and answers
 * with a Denied error that carries the input and a fixed reason. The text tests compare against
 * the three name tables and touch no file system. The path checks add what PathProbe reports: the
 * current folder, canonical forms and link targets. Free text goes through is_denied_text, the
 * broadest test, which also looks at single words and delimited names. The helpers pass views
 * around, so the strings behind them must outlive the call.
 */
#include "core/denylist.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/path_text.hpp"
#include "base/text.hpp"

namespace vistrel::core {

namespace {

// Entries are lower case and without ".exe", because is_denied_exe_basename lowers its input and
// strips that suffix before comparing.
constexpr std::array<std::string_view, 3> DENIED_EXE_NAMES = {"tarn-mux", "tarnmux-watch",
                                                              "relay-dock"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> DENIED_FOLDER_PAIRS = {{
    {"tools", "tarn-mux"},
    {"tools", "tarnmux-watch"},
}};
// Looked for only by is_denied_text; the path and basename tests do not consult this table.
constexpr std::array<std::string_view, 2> DENIED_AUXILIARY_NAMES = {"tarn-mux-tun",
                                                                    "tarnmux-apps-keepalive"};

// Slashes, colons and equals signs are absent, so a path or a key=value pair stays one token. The
// boundary sets below exist for names inside such tokens.
constexpr std::string_view TOKEN_SEPARATOR_MARKS = "\"'(),;[]";
constexpr std::string_view LEFT_BOUNDARIES = " \t\"'/:=\\";
constexpr std::string_view RIGHT_BOUNDARIES = "\t \"'),/;\\";

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

std::string_view trim_every(std::string_view text, char mark) {
  while (!text.empty() && text.front() == mark) text.remove_prefix(1);
  while (!text.empty() && text.back() == mark) text.remove_suffix(1);
  return text;
}

std::string_view quote_trim(std::string_view text) {
  // White space goes first, then double quotes, then single ones, so "'tarn-mux'" in both kinds of
  // quotes comes out bare.
  return trim_every(trim_every(base::trim_white_space(text), '"'), '\'');
}

std::string_view without_exe_suffix(std::string_view name) {
  if (name.size() > 3 && name.ends_with(".exe")) name.remove_suffix(4);
  return name;
}

std::string_view after_last(std::string_view text, std::string_view marks) {
  std::size_t cut = text.find_last_of(marks);
  // Text without a mark is returned whole; text that ends in one gives an empty view.
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

bool is_drive_component(std::string_view component) {
  if (component.size() != 2 || component[1] != ':') return false;
  char letter = base::ascii_lower(component[0]);
  return letter >= 'a' && letter <= 'z';
}

// The components of a path text, with "." gone and ".." applied where it can be.
std::vector<std::string_view> fold_components(std::string_view text) {
  // The views point into `text`, which the caller must keep alive. A leading slash leaves no
  // trace, so "/a" and "a" fold alike.
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Runs one step past the last character, so that the final piece is closed as well.
  for (std::size_t end = 0; end <= text.size(); ++end) {
    if (end < text.size() && text[end] != '/') continue;
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece != "..") {
      components.push_back(piece);
    } else if (components.empty() || components.back() == "..") {
      components.push_back(piece);
    } else if (!is_drive_component(components.back())) {
      components.pop_back();
    }
  }
  return components;
}

bool holds_denied_folder_pair(const std::vector<std::string_view>& components) {
  // Written as i + 1 because size() - 1 would wrap on an empty list.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    for (const auto& [folder, name] : DENIED_FOLDER_PAIRS) {
      if (components[i] == folder && components[i + 1] == name) return true;
    }
  }
  return false;
}

bool is_token_separator(char32_t c) {
  return base::is_white_space(c) ||
         (c < 0x80 && TOKEN_SEPARATOR_MARKS.find(static_cast<char>(c)) != std::string_view::npos);
}

bool is_denied_token(std::string_view token) {
  // Tokens come from folded text, where backslashes are already slashes, so "/" is the only mark
  // needed for the auxiliary names.
  return is_denied_exe_basename(token) || is_denied_path_text(token) ||
         is_one_of(after_last(token, "/"), DENIED_AUXILIARY_NAMES);
}

bool any_token_denied(std::string_view folded) {
  bool denied = false;
  std::size_t start = 0;
  auto close_token = [&](std::size_t end) {
    // Once a token is denied, later ones are passed over untested. Adjacent separators give empty
    // tokens, which are skipped.
    if (!denied && end > start) denied = is_denied_token(folded.substr(start, end - start));
  };
  base::for_each_char(folded, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (!is_token_separator(c)) return;
    close_token(offset);
    // White space can be several bytes long, so the next token starts after the separator's full
    // length.
    start = offset + length;
  });
  // The last token has no separator behind it to close it.
  close_token(folded.size());
  return denied;
}

std::string fold_text(std::string_view text) {
  std::string folded = base::ascii_lower(text);
  std::replace(folded.begin(), folded.end(), '\\', '/');
  return folded;
}

CollectError denial(std::string_view target, std::string_view reason) {
  // Both texts are copied, so the error may outlive the views it was made from.
  return CollectError::denied(std::string(target), std::string(reason));
}

bool canonical_form_denied(const LexicalPath& path, const PathProbe& probe) {
  std::optional<LexicalPath> canonical = canonicalize_existing_prefix(path, probe);
  // When no part of the path can be resolved there is no canonical form to judge, and the answer
  // is false.
  return canonical && is_denied_path_text(canonical->text());
}

LexicalPath made_absolute(const LexicalPath& path, const PathProbe& probe) {
  if (path.is_absolute()) return path;
  std::optional<std::string> current = probe.current_folder();
  // Without a current folder the path stays relative and is still judged by its text.
  if (!current) return path;
  return LexicalPath::parse(*current, path.style()).joined(path);
}

bool link_target_denied(const LexicalPath& path, const PathProbe& probe) {
  std::optional<std::string> target_text = probe.link_target(path.text());
  if (!target_text) return false;
  LexicalPath target = LexicalPath::parse(*target_text, path.style());
  std::optional<LexicalPath> parent = path.parent();
  // A relative link target counts from the folder that holds the link: /home/u/run pointing to
  // ../tools/tarn-mux becomes /home/tools/tarn-mux, which is denied.
  if (!target.is_absolute() && parent) target = parent->joined(target);
  return is_denied_path_text(target.normalized().text());
}

}  // namespace

bool is_denied_exe_basename(std::string_view text) {
  std::string_view trimmed = quote_trim(text);
  if (trimmed.empty()) return false;
  // Both slashes split on every platform. C:\Apps\Tarn-Mux.EXE gives "Tarn-Mux.EXE", then
  // "tarn-mux.exe", then "tarn-mux", a match.
  std::string_view last = after_last(trimmed, "\\/");
  if (last.empty()) return false;
  std::string lowered = base::ascii_lower(last);
  return is_one_of(without_exe_suffix(lowered), DENIED_EXE_NAMES);
}

bool is_denied_path_text(std::string_view text) {
  std::string_view trimmed = quote_trim(text);
  if (trimmed.empty()) return false;
  // The Windows verbatim prefix would otherwise leave a "?" component in front.
  if (trimmed.size() > 3 && (trimmed.starts_with("\\\\?\\") || trimmed.starts_with("//?/"))) {
    trimmed.remove_prefix(4);
  }
  // The components are views into this copy, so it has to live until the last test.
  std::string slashed(trimmed);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::vector<std::string_view> components = fold_components(slashed);
  if (components.empty()) return false;
  // An executable name counts only as the last component, a folder pair anywhere:
  // "tools/tarn-mux/logs" is denied, "x/tarn-mux/logs" is not.
  if (is_one_of(without_exe_suffix(components.back()), DENIED_EXE_NAMES)) return true;
  return holds_denied_folder_pair(components);
}

bool contains_delimited(std::string_view haystack, std::string_view needle) {
  // An empty needle would be found at the same place again and again, and the loop would not
  // advance.
  if (needle.empty()) return false;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    // Both neighbours must be boundaries or the text's ends. "tarn-mux-tun" is not found in
    // "tarn-mux-tunnel", because "n" follows it.
    std::size_t end = at + needle.size();
    bool left_good = at == 0 || LEFT_BOUNDARIES.find(haystack[at - 1]) != std::string_view::npos;
    bool right_good =
        end == haystack.size() || RIGHT_BOUNDARIES.find(haystack[end]) != std::string_view::npos;
    if (left_good && right_good) return true;
  }
  return false;
}

bool is_denied_text(std::string_view text) {
  // First takes the text as a single name or path, spaces included; the steps below look inside
  // it.
  if (is_denied_exe_basename(text) || is_denied_path_text(text)) return true;
  std::string folded = fold_text(text);
  if (any_token_denied(folded)) return true;
  for (const auto& [folder, name] : DENIED_FOLDER_PAIRS) {
    // Catches pairs that the tokens hide: "dir=tools/tarn-mux/run" has "dir=tools" as a component,
    // yet the pair stands between "=" and "/".
    if (contains_delimited(folded, std::string(folder) + "/" + std::string(name))) return true;
  }
  // In the same way "name=tarn-mux-tun" is one token that equals no listed name, but is found here
  // behind the "=".
  return std::any_of(DENIED_AUXILIARY_NAMES.begin(), DENIED_AUXILIARY_NAMES.end(),
                     [&](std::string_view name) { return contains_delimited(folded, name); });
}

std::optional<LexicalPath> canonicalize_existing_prefix(const LexicalPath& path,
                                                        const PathProbe& probe) {
  // Callers pass a normalized path, since the names collected below are put back as they stand and
  // a ".." among them would not be resolved.
  if (std::optional<std::string> whole = probe.canonical(path.text())) {
    return LexicalPath::parse(*whole, path.style());
  }
  std::vector<std::string> tail;  // nearest the end first
  LexicalPath current = path;
  while (true) {
    std::optional<std::string> name = current.file_name();
    std::optional<LexicalPath> parent = current.parent();
    // At the root there is nothing further to climb to, which ends the loop when no prefix
    // resolves.
    if (!name || !parent) return std::nullopt;
    tail.push_back(std::move(*name));
    current = std::move(*parent);
    if (std::optional<std::string> base_text = probe.canonical(current.text())) {
      LexicalPath result = LexicalPath::parse(*base_text, path.style());
      // If only /a exists of /a/b/c, the tail holds c, b; walking it backwards puts b and c behind
      // the canonical form of /a.
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) result = result.with_component(*it);
      return result;
    }
  }
}

namespace {

// `shown` is the path as the user wrote it, for the denial; `path` is the text the probe reads.
DenyCheck check_path_text(std::string_view path, std::string_view shown, PathStyle style,
                          const PathProbe& probe) {
  if (is_denied_path_text(path)) return base::fail(denial(shown, DENY_REASON_PATH));
  // With /opt/tools as the current folder, "tarn-mux/cfg" passes the test on its raw text, but its
  // absolute form holds the pair tools, tarn-mux and is denied.
  LexicalPath normalized = made_absolute(LexicalPath::parse(path, style), probe).normalized();
  if (is_denied_path_text(normalized.text()) || canonical_form_denied(normalized, probe)) {
    return base::fail(denial(shown, DENY_REASON_PATH));
  }
  // Comes last, so the symlink reason is given only when the path's own text and its canonical
  // form have both passed.
  if (link_target_denied(normalized, probe)) return base::fail(denial(shown, DENY_REASON_SYMLINK));
  return {};
}

}  // namespace

DenyCheck check_path_denied(std::string_view path, PathStyle style, const PathProbe& probe) {
  return check_path_text(path, path, style, probe);
}

DenyCheck check_path_denied(const std::filesystem::path& path) {
  std::string text = probe_text(path);
  // Two texts of one path: the probe's form is checked, the UTF-8 form appears in the denial.
  return check_path_text(text, base::path_to_utf8_lossy(path), native_path_style(),
                         system_path_probe());
}

DenyCheck check_process_identity_denied(std::optional<std::string_view> name,
                                        std::optional<std::string_view> exe_path, PathStyle style,
                                        const PathProbe& probe) {
  // The name is judged first, so when both name and path are denied the error shows the name.
  // Absent values pass.
  if (name && (is_denied_exe_basename(*name) || is_denied_path_text(*name))) {
    return base::fail(denial(*name, DENY_REASON_PROTECTED));
  }
  if (!exe_path) return {};
  if (is_denied_path_text(*exe_path)) return base::fail(denial(*exe_path, DENY_REASON_PATH));
  LexicalPath parsed = LexicalPath::parse(*exe_path, style);
  // A relative executable path gets the text test only; it is not completed with the current
  // folder.
  if (parsed.is_absolute() && canonical_form_denied(parsed.normalized(), probe)) {
    return base::fail(denial(*exe_path, DENY_REASON_PATH));
  }
  return {};
}

DenyCheck check_process_identity_denied(std::optional<std::string_view> name,
                                        std::optional<std::string_view> exe_path) {
  return check_process_identity_denied(name, exe_path, native_path_style(), system_path_probe());
}

DenyCheck check_target_meta_denied(const model::TargetMeta& head) {
  std::optional<std::string_view> exe;
  if (head.exe) exe = *head.exe;
  // Runs before the broader text tests, so a protected executable is reported with the reason of
  // the identity check.
  if (DenyCheck identity = check_process_identity_denied(head.label, exe); !identity) {
    return identity;
  }
  if (is_denied_text(head.label)) return base::fail(denial(head.label, DENY_REASON_PROTECTED));
  if (head.title && is_denied_text(*head.title)) {
    return base::fail(denial(*head.title, DENY_REASON_PROTECTED));
  }
  for (const auto& [key, value] : head.extra) {
    // Only the values are tested, not the keys, and the first denied one is reported.
    if (is_denied_text(value)) return base::fail(denial(value, DENY_REASON_METADATA));
  }
  return {};
}

namespace {

bool is_denied_entry(const model::TargetEntry& entry) {
  // Shared by the single check and the list filter, so both judge an entry alike.
  return is_denied_text(entry.title) || is_denied_text(entry.detail) || is_denied_text(entry.id);
}

}  // namespace

DenyCheck check_target_entry_denied(const model::TargetEntry& entry) {
  if (!is_denied_entry(entry)) return {};
  return base::fail(
      denial(entry.title.empty() ? entry.detail : entry.title, DENY_REASON_PROTECTED));
}

std::vector<model::TargetEntry> filter_denied_targets(std::vector<model::TargetEntry> entries) {
  // Denied entries vanish without an error, and the rest keep their order.
  std::erase_if(entries, is_denied_entry);
  return entries;
}

}  // namespace vistrel::core
