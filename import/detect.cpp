#include "import/detect.h"

#include <string>

#include "base/ascii.h"
#include "base/utf8.h"

namespace kh::import {

bool has_extension(std::string_view name, std::string_view extension) {
    const std::string text = utf8::lossy(name);
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    return ascii::equal_ignoring_case(std::string_view(text).substr(dot + 1), extension);
}

}  // namespace kh::import
