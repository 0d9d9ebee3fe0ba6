/*
 * Gives a test a fresh directory under the system's temporary one, which lives as long as its
 * TempDir object, and writes files into it. It also finds the installer folders that carry this
 * process's id in their names.
 */
#include "testkit/temp_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace kh::testkit {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keelhaven-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so path_ is taken from it only after the
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is not thrown out of the destructor, which would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view relative,
                                     std::span<const std::uint8_t> bytes) const {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this check covers both the open and the
    // write.
    if (!out) throw std::runtime_error("writing " + target.string() + " failed");
    return target;
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view text) const {
    return write(relative,
                 std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::filesystem::path> unpack_folders() {
    std::vector<std::filesystem::path> found;
    // The closing dash keeps process 12 from matching the folders of process 123.
    const std::string prefix = fmt::format("keelhaven-installer-{}-", ::getpid());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

}  // namespace kh::testkit
