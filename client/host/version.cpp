/*
 * Returns the version as a view of a string literal, valid for the whole run.
 */
#include "client/host/version.h"

namespace kh::client {

std::string_view version() { return "0.11.0"; }

}  // namespace kh::client
