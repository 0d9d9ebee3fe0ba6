// Arbitrary bytes as the value of KEELHAVEN_FRAME_STATS, read as the windowed client reads it
// at start: no crash; off for an empty value or "0", on without a file for "1", and on with
// the value as the file for anything else; the process-wide switch set to match. Nothing is
// reported, so no file the value names is ever written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "client/host/frame_stats.h"

using namespace kh;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(!frame_stats::read_switch(std::nullopt).on);
    // An environment value ends at its first NUL.
    std::string value(reinterpret_cast<const char*>(data), size);
    value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
    const frame_stats::Switch s = frame_stats::read_switch(value);
    const bool off = value.empty() || value == "0";
    check(s.on == !off);
    check(s.output_file.has_value() == (!off && value != "1"));
    if (s.output_file) check(s.output_file->native() == value);

    check(::setenv("KEELHAVEN_FRAME_STATS", value.c_str(), 1) == 0);
    (void)frame_stats::enabled();
    check(frame_stats::on() == s.on);
    frame_stats::set_on(false);
    return 0;
}
