// The client's folders laid out under one root for tests and benchmarks: the game data in
// root/data, the player's files in root/user, and no folders of the user's system.
// Header only, so that only the programs that link the client include it.
#pragma once

#include <filesystem>
#include <optional>

#include "client/host/folders.h"

namespace kh::testkit {

inline host::Folders folders_in(const std::filesystem::path& root) {
    host::FolderOptions options;
    options.data_dir = root / "data";
    options.save_dir = root / "user";
    struct NoUserFolders final : host::UserFolderSource {
        std::optional<host::UserFolders> user_folders() const override { return std::nullopt; }
    } none;
    return host::find_folders(options, none);
}

}  // namespace kh::testkit
