/*
 * Looks up the word and the marker of a diff kind by its numeric value, so both arrays must follow
 * the enumerator order of DiffKind.
 */
#include "model/records.hpp"

#include <array>

namespace vistrel::model {
namespace {

constexpr std::array DIFF_KIND_NAMES{std::string_view{"added"}, std::string_view{"removed"},
                                     std::string_view{"changed"}};
constexpr std::array DIFF_KIND_MARKERS{std::string_view{"+"}, std::string_view{"-"},
                                       std::string_view{"~"}};

}  // namespace

std::string_view diff_kind_name(DiffKind kind) {
  // A value outside the enum makes at() throw std::out_of_range.
  return DIFF_KIND_NAMES.at(static_cast<std::size_t>(kind));
}
std::string_view diff_kind_marker(DiffKind kind) {
  return DIFF_KIND_MARKERS.at(static_cast<std::size_t>(kind));
}

}  // namespace vistrel::model
