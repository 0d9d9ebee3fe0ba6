/*
 * Declares the accessor through which other code reads the client's version text.
 */
#pragma once

#include <string_view>

namespace kh::client {

std::string_view version();

}  // namespace kh::client
