// Reads arbitrary bytes as a --lobby text: never a crash; an error is a non-empty text, and
// a text that parses makes a set-up a joiner accepts, with one name per human.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/net/join.h"
#include "client/net/lobby.h"
#include "client/net/messages.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto spec = lobby::parse_spec(text);
    if (!spec) {
        if (spec.error().empty()) __builtin_trap();
        return 0;
    }
    const net::GameSetup setup =
        lobby::apply_spec(*spec, "m.pud", 1, setup::GameSpec::custom_default(), 7, text);
    if (!net::check_setup(setup)) __builtin_trap();
    if (setup.names.size() != spec->humans || setup.seats.people.size() != spec->humans)
        __builtin_trap();
    if (!(lobby::parse_spec(text) == spec)) __builtin_trap();
    return 0;
}
