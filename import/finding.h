// One problem the game check found: a whole sentence for the player, how grave it is and
// what it is about (the import mode's exit status follows the kind).
#pragma once

#include <cstdint>
#include <string>

namespace kh::import {

enum class Severity : std::uint8_t { Warning = 0, Error = 1 };

enum class FindingKind : std::uint8_t {
    MissingMainArchive = 0,
    DamagedArchive = 1,
    UnreadableFile = 2,
    NoVideosOrMusic = 3,
    NoMaps = 4,
    FileLeftOut = 5,  // a file of the source that the import does not take
};

struct Finding {
    std::string text;
    Severity severity = Severity::Error;
    FindingKind kind = FindingKind::MissingMainArchive;

    bool operator==(const Finding&) const = default;
};

}  // namespace kh::import
