// The save folder on disk, as the saved-game file reaches it.
//
// Stand-in: the file storage (DiskStorage) takes this over by implementing SaveStore.
#pragma once

#include <filesystem>

#include "client/savefile.h"

namespace kh::savefile {

class DiskSaveFolder final : public SaveStore {
  public:
    explicit DiskSaveFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Regular files only; a folder that cannot be listed (not made yet) is empty.
    std::vector<std::string> list_folder() override;
    IoResult<std::vector<std::uint8_t>> read_data_file(std::string_view name) override;
    IoResult<std::vector<std::uint8_t>> read_data_head(std::string_view name,
                                                       std::size_t limit) override;
    // Through a flushed temporary file renamed into place.
    WriteOutcome write_data_file(std::string_view name,
                                 std::span<const std::uint8_t> bytes) override;

  private:
    IoResult<std::unique_ptr<FileStream>> open(std::string_view name) const;

    std::filesystem::path folder_;
};

}  // namespace kh::savefile
