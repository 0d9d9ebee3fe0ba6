#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace kh::testkit {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes a file below the folder, creating the folders on its way.
    std::filesystem::path write(std::string_view relative,
                                std::span<const std::uint8_t> bytes) const;
    std::filesystem::path write(std::string_view relative, std::string_view text) const;

  private:
    std::filesystem::path path_;
};

// The import's unpack folders of this process left in the system's temporary folder.
std::vector<std::filesystem::path> unpack_folders();

}  // namespace kh::testkit
