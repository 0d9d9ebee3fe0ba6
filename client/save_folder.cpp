/*
 * Gives the saved-game code its access to one folder on disk. Both readers go through open, which
 * turns away unsuitable names and non-files before any byte is read; writing is left to the atomic
 * writer, whose error is reduced to the outcomes callers tell apart.
 */
#include "client/save_folder.h"

#include <system_error>

#include "base/files.h"

namespace kh::savefile {

std::vector<std::string> DiskSaveFolder::list_folder() {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder_, ec);
    // An error ends the walk and keeps the names found so far. The entry's own error code is
    // separate, so one unreadable entry is skipped without ending it.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) names.push_back(it->path().filename().native());
    }
    return names;
}

IoResult<std::unique_ptr<FileStream>> DiskSaveFolder::open(std::string_view name) const {
    if (!files::is_single_name(name))
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto stream = KH_TRY(FileStream::open_regular(folder_ / std::string(name)));
    // Turning an empty stream into an error lets callers dereference the result.
    if (!stream) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    return stream;
}

IoResult<std::vector<std::uint8_t>> DiskSaveFolder::read_data_file(std::string_view name) {
    auto stream = KH_TRY(open(name));
    return read_to_end(*stream);
}

IoResult<std::vector<std::uint8_t>> DiskSaveFolder::read_data_head(std::string_view name,
                                                                   std::size_t limit) {
    auto stream = KH_TRY(open(name));
    std::vector<std::uint8_t> head(limit);
    std::size_t filled = 0;
    // A read may give less than asked, so it repeats until the limit or the end; a shorter file
    // gives a shorter head.
    while (filled < limit) {
        const auto n = KH_TRY(stream->read(std::span(head).subspan(filled)));
        if (n == 0) break;
        filled += n;
    }
    head.resize(filled);
    return head;
}

SaveStore::WriteOutcome DiskSaveFolder::write_data_file(std::string_view name,
                                                        std::span<const std::uint8_t> bytes) {
    const auto written = files::write_atomically(folder_, name, bytes);
    if (written) return WriteOutcome::Written;
    return written.error().stage == files::WriteError::Stage::NotCreated ? WriteOutcome::NotCreated
                                                                         : WriteOutcome::Failed;
}

}  // namespace kh::savefile
