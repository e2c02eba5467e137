#pragma once

// RFC 4648 base64 with the standard alphabet and "=" padding, no line breaks.

#include <string>
#include <string_view>

namespace vistrel::cdp {

std::string base64_encode(std::string_view bytes);

}  // namespace vistrel::cdp
