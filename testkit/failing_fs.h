// A file system for import tests: the real one, except that chosen calls on chosen paths fail
// with a chosen errno. Header only, so that only the import's tests include it.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "import/fs.h"

namespace kh::testkit {

class FailingFileSystem final : public import::FileSystem {
  public:
    enum class Call : std::uint8_t {
        Status,
        SymlinkStatus,
        List,
        EntryInfo,  // the information of listed entries whose name holds the text
        OpenRead,
        Read,
        CreateFile,
        Write,  // errno 0: the write takes no byte
        Flush,  // a written file's flush, or the flush of a file or folder by its path
        FlushFileSystem,
        CreateFolders,
        Rename,  // matched against the old name
        Link,    // matched against the new name
        RemoveAll,
    };

    struct Rule {
        Call call;
        std::string path_part;  // the rule applies when the path's text holds it ("" = any)
        int error = EIO;
        int skip = 0;    // matching calls that succeed first
        int times = -1;  // failures before the rule retires; -1 = every time
    };

    void fail(Rule rule) { rules_.push_back(std::move(rule)); }
    void fail(Call call, std::string path_part, int error = EIO) {
        rules_.push_back({call, std::move(path_part), error});
    }
    // Run before each open for reading, with the path, and before each rename, with the old
    // name.
    std::function<void(const std::filesystem::path&)> before_open;
    std::function<void(const std::filesystem::path&)> before_rename;

    IoResult<import::FileInfo> status(const std::filesystem::path& path) override {
        if (auto e = check(Call::Status, path)) return std::unexpected(e);
        return real().status(path);
    }
    IoResult<import::FileInfo> symlink_status(const std::filesystem::path& path) override {
        if (auto e = check(Call::SymlinkStatus, path)) return std::unexpected(e);
        return real().symlink_status(path);
    }
    IoResult<std::vector<import::FolderEntry>> list(const std::filesystem::path& folder) override {
        if (auto e = check(Call::List, folder)) return std::unexpected(e);
        auto entries = real().list(folder);
        if (!entries) return entries;
        for (auto& entry : *entries) {
            if (auto e = check(Call::EntryInfo, entry.name)) entry.info = std::unexpected(e);
        }
        return entries;
    }
    IoResult<std::unique_ptr<Stream>> open_read(const std::filesystem::path& path) override {
        if (before_open) before_open(path);
        if (auto e = check(Call::OpenRead, path)) return std::unexpected(e);
        auto file = real().open_read(path);
        if (!file) return file;
        return std::unique_ptr<Stream>(
            std::make_unique<FailingRead>(*this, path, std::move(*file)));
    }
    IoResult<std::unique_ptr<import::WriteFile>> create_file(
        const std::filesystem::path& path) override {
        if (auto e = check(Call::CreateFile, path)) return std::unexpected(e);
        auto file = real().create_file(path);
        if (!file) return file;
        return std::unique_ptr<import::WriteFile>(
            std::make_unique<FailingWrite>(*this, path, std::move(*file)));
    }
    IoResult<void> create_folders(const std::filesystem::path& path) override {
        if (auto e = check(Call::CreateFolders, path)) return std::unexpected(e);
        return real().create_folders(path);
    }
    IoResult<void> rename(const std::filesystem::path& from,
                          const std::filesystem::path& to) override {
        if (before_rename) before_rename(from);
        if (auto e = check(Call::Rename, from)) return std::unexpected(e);
        return real().rename(from, to);
    }
    IoResult<void> link(const std::filesystem::path& from,
                        const std::filesystem::path& to) override {
        if (auto e = check(Call::Link, to)) return std::unexpected(e);
        return real().link(from, to);
    }
    IoResult<void> remove_all(const std::filesystem::path& path) override {
        if (auto e = check(Call::RemoveAll, path)) return std::unexpected(e);
        return real().remove_all(path);
    }
    IoResult<void> flush(const std::filesystem::path& path) override {
        if (auto e = check(Call::Flush, path)) return std::unexpected(e);
        return real().flush(path);
    }
    IoResult<void> flush_file_system(const std::filesystem::path& folder) override {
        if (auto e = check(Call::FlushFileSystem, folder)) return std::unexpected(e);
        return real().flush_file_system(folder);
    }
    IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override {
        return real().canonical(path);
    }
    IoResult<std::filesystem::path> temp_folder() override { return real().temp_folder(); }
    std::uint32_t process_id() override { return real().process_id(); }

  private:
    static import::FileSystem& real() { return import::real_file_system(); }

    // The error of the first rule that applies, or no error.
    std::error_code check(Call call, const std::filesystem::path& path) {
        const std::string text = path.string();
        // The copier flushes on a thread of its own while it hashes the copies.
        const std::lock_guard lock(mutex_);
        for (auto& rule : rules_) {
            if (rule.call != call || rule.times == 0) continue;
            if (text.find(rule.path_part) == std::string::npos) continue;
            if (rule.skip > 0) {
                --rule.skip;
                continue;
            }
            if (rule.times > 0) --rule.times;
            // errno 0 stands for a write that takes nothing; the caller tells it apart.
            return rule.error == 0 ? std::error_code(1, kZeroWrite)
                                   : std::error_code(rule.error, std::generic_category());
        }
        return {};
    }

    // Marks the "write nothing" answer, which std::error_code cannot carry as a value.
    struct ZeroWriteCategory final : std::error_category {
        const char* name() const noexcept override { return "zero-write"; }
        std::string message(int) const override { return "zero write"; }
    };
    static inline const ZeroWriteCategory kZeroWrite{};
    static bool is_zero_write(const std::error_code& e) { return &e.category() == &kZeroWrite; }

    class FailingRead final : public Stream {
      public:
        FailingRead(FailingFileSystem& files, std::filesystem::path path,
                    std::unique_ptr<Stream> inner)
            : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
        IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
            if (auto e = files_.check(Call::Read, path_)) return std::unexpected(e);
            return inner_->read(out);
        }
        IoResult<void> seek(std::uint64_t position) override { return inner_->seek(position); }
        IoResult<std::uint64_t> size() override { return inner_->size(); }

      private:
        FailingFileSystem& files_;
        std::filesystem::path path_;
        std::unique_ptr<Stream> inner_;
    };

    class FailingWrite final : public import::WriteFile {
      public:
        FailingWrite(FailingFileSystem& files, std::filesystem::path path,
                     std::unique_ptr<import::WriteFile> inner)
            : files_(files), path_(std::move(path)), inner_(std::move(inner)) {}
        IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
            if (auto e = files_.check(Call::Write, path_)) {
                if (is_zero_write(e)) return 0;
                return std::unexpected(e);
            }
            return inner_->write(bytes);
        }
        IoResult<void> flush() override {
            if (auto e = files_.check(Call::Flush, path_)) return std::unexpected(e);
            return inner_->flush();
        }
        void start_writeback(std::uint64_t offset, std::uint64_t length) override {
            inner_->start_writeback(offset, length);
        }

      private:
        FailingFileSystem& files_;
        std::filesystem::path path_;
        std::unique_ptr<import::WriteFile> inner_;
    };

    std::mutex mutex_;
    std::vector<Rule> rules_;
};

}  // namespace kh::testkit
