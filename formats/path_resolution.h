// The case-insensitive resolution of game-file names ("rez\unitdata.dat") in a real
// folder: the game folder's loose files and the files of mods.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace kh::install {

// The regular file under `folder` whose path pieces match the name's pieces ("\" or "/"
// separated) ignoring ASCII case, an exact spelling preferred. A name with a ".", ".." or
// NUL piece, or a ":" anywhere, is refused without touching the disk. Folders, FIFOs,
// devices and sockets are never a result.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& folder,
                                                  std::string_view name);

// The names of the entries directly under `folder`, lower-cased (ASCII), sorted: the first
// piece of every name resolve_path finds there is one of them. None when the folder's
// entries can't be listed, where a name may still resolve.
std::optional<std::vector<std::string>> entry_names(const std::filesystem::path& folder);
// Whether the first piece of `name`, as resolve_path splits it, is among `names` (as
// entry_names gives them), so that the name may resolve; a name without pieces may not.
bool may_resolve(std::string_view name, std::span<const std::string> names);

// The resolved file opened read-only; nullptr when the name does not resolve.
IoResult<std::unique_ptr<Stream>> open_in_folder(const std::filesystem::path& folder,
                                                 std::string_view name);

// Whether a folder entry stays inside the tree at `root` (a canonical path): any entry that
// is not a link does; a link does when what it leads to is `root` or lies below it. Walks
// of user folders follow no link out of their tree.
bool stays_inside(const std::filesystem::directory_entry& entry, const std::filesystem::path& root);

}  // namespace kh::install
