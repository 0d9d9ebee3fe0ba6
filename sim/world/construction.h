// Why a world could not be built from a map.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "formats/alow.h"
#include "formats/ugrd.h"

namespace kh::world {

namespace world_errors {

// The map's tile grid does not hold width × height values.
struct BadMap {
    std::uint64_t got = 0;
    std::uint64_t want = 0;
    friend bool operator==(const BadMap&, const BadMap&) = default;
};
// The map's UGRD section.
struct Upgrades {
    ugrd::UgrdError error;
    friend bool operator==(const Upgrades&, const Upgrades&) = default;
};
// The map's ALOW section.
struct Restrictions {
    alow::AlowError error;
    friend bool operator==(const Restrictions&, const Restrictions&) = default;
};

}  // namespace world_errors

using WorldError =
    std::variant<world_errors::BadMap, world_errors::Upgrades, world_errors::Restrictions>;

std::string message(const WorldError& e);

}  // namespace kh::world
