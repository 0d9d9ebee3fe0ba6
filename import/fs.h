// The files and folders the import touches, behind one small interface: the real one makes
// POSIX calls, and tests put one in its place that fails a chosen call, so that unreadable
// files and full disks can be shown without chmod (the tests run as root).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace kh::import {

enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct FileInfo {
    EntryType type = EntryType::Other;
    std::uint64_t size = 0;
};

// One entry of a folder listing; `info` is read without following links (a folder's size
// reads 0), and an entry whose information can't be read carries the error.
struct FolderEntry {
    std::string name;  // the entry's bytes as the system gives them
    IoResult<FileInfo> info;
};

// A file opened for writing.
class WriteFile {
  public:
    virtual ~WriteFile() = default;
    // One write call: some of the bytes, all of them, or an error (EINTR included).
    virtual IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes the file's data to the disk.
    virtual IoResult<void> flush() = 0;
    // Asks the system to start writing the given bytes to the disk now, so that the flush
    // waits for little more than the last of them. Only a hint: its failures show in flush.
    virtual void start_writeback(std::uint64_t offset, std::uint64_t length) {
        (void)offset;
        (void)length;
    }
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    virtual IoResult<FileInfo> status(const std::filesystem::path& path) = 0;  // links followed
    virtual IoResult<FileInfo> symlink_status(const std::filesystem::path& path) = 0;
    // The entries of a folder but "." and "..", in the order the system gives them.
    virtual IoResult<std::vector<FolderEntry>> list(const std::filesystem::path& folder) = 0;
    // A regular file (links followed) opened read-only; each read is one system call, so an
    // interrupted read fails with EINTR. Anything but a regular file is an error.
    virtual IoResult<std::unique_ptr<Stream>> open_read(const std::filesystem::path& path) = 0;
    // Creates or truncates a file for writing.
    virtual IoResult<std::unique_ptr<WriteFile>> create_file(const std::filesystem::path& path) = 0;
    // Creates a folder with any missing parents; an existing folder is no error.
    virtual IoResult<void> create_folders(const std::filesystem::path& path) = 0;
    virtual IoResult<void> rename(const std::filesystem::path& from,
                                  const std::filesystem::path& to) = 0;
    // A second name `to` for the file `from` (a hard link): fails across file systems.
    virtual IoResult<void> link(const std::filesystem::path& from,
                                const std::filesystem::path& to) = 0;
    // Removes a file or a folder with everything in it; links are removed, never followed.
    virtual IoResult<void> remove_all(const std::filesystem::path& path) = 0;
    // Flushes a file's data, or a folder's entries, to the disk.
    virtual IoResult<void> flush(const std::filesystem::path& path) = 0;
    // Flushes everything written to the file system that holds `folder`: one flush for many
    // files, which would each cost the disk a journal commit of its own.
    virtual IoResult<void> flush_file_system(const std::filesystem::path& folder) = 0;
    virtual IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) = 0;
    virtual IoResult<std::filesystem::path> temp_folder() = 0;
    virtual std::uint32_t process_id() = 0;
};

// Whether a process of that id runs (one of another user counts); an import leaves the
// temporary folders of running processes alone.
bool process_running(std::uint32_t pid);

// The process id in a temporary folder's name "<prefix><pid>" or "<prefix><pid>-<n>"
// (decimal, no sign or leading zero); nothing for any other name.
std::optional<std::uint32_t> litter_process(std::string_view name, std::string_view prefix);

// Writes all the bytes: interrupted writes are repeated, a write that takes nothing fails.
IoResult<void> write_all(WriteFile& file, std::span<const std::uint8_t> bytes);

// The process's real files.
FileSystem& real_file_system();

}  // namespace kh::import
