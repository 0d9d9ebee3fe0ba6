/*
 * Runs one set of read and seek checks over a memory stream and a file stream, which holds both to
 * the same rules. Other tests cover how opening reports trouble: a missing path is an error, while
 * open_regular answers a pipe, device or folder with success and a null pointer. The last test
 * wraps a memory stream in one that misstates its size, to show that read_to_end returns the bytes
 * actually there.
 */
#include "base/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "testkit/temp_dir.h"

namespace kh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both kinds of stream behave alike: sized, seekable, and short reads at the end.
void check_stream(Stream& s, const Bytes& content) {
    // The fixed offsets below suit content of 10 to 12 bytes: four must be readable from 6, but
    // fewer than four from 9.
    ASSERT_EQ(s.size(), content.size());
    Bytes buf(4);
    ASSERT_TRUE(s.seek(6));
    ASSERT_TRUE(read_exact(s, buf));
    EXPECT_EQ(buf, Bytes(content.begin() + 6, content.begin() + 10));
    ASSERT_TRUE(s.seek(9));
    // With 12 bytes only three remain from 9, so the four-byte request fails instead of succeeding
    // with three.
    const auto short_read = read_exact(s, buf);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), unexpected_end_of_file());
    // Seeking past the end succeeds; the read after it reports zero bytes.
    ASSERT_TRUE(s.seek(100));
    EXPECT_EQ(s.read(buf), 0u);
    ASSERT_TRUE(s.seek(0));
    EXPECT_EQ(s.read(std::span<std::uint8_t>{}), 0u);
}

TEST(Stream, MemoryAndFile) {
    const Bytes content = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    MemoryStream memory(content);
    check_stream(memory, content);

    const testkit::TempDir dir;
    auto file = FileStream::open(dir.write("f.bin", content));
    ASSERT_TRUE(file);
    check_stream(**file, content);
}

TEST(Stream, OpenFailureCarriesTheSystemError) {
    const testkit::TempDir dir;
    const auto file = FileStream::open(dir / "missing");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(unexpected_end_of_file().message(), "unexpected end of file");
}

TEST(Stream, OpenRegularRefusesAllButRegularFilesWithoutWaiting) {
    const testkit::TempDir dir;
    const Bytes content = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const auto file = dir.write("f.bin", content);
    auto regular = FileStream::open_regular(file);
    // Two checks are needed: the result may hold an error, or no error but a null pointer.
    ASSERT_TRUE(regular && *regular);
    check_stream(**regular, content);

    // A FIFO without a writer would block a plain open.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir / "device");
    std::filesystem::create_symlink(file, dir / "link");
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"fifo", "device", "folder"}) {
        const auto other = FileStream::open_regular(dir / name);
        ASSERT_TRUE(other) << name;
        EXPECT_EQ(*other, nullptr) << name;
    }
    // Links are followed: this one leads to a regular file and opens, while "device" above leads
    // to /dev/null and gives null.
    const auto link = FileStream::open_regular(dir / "link");
    ASSERT_TRUE(link && *link);
    EXPECT_EQ((*link)->size(), content.size());
    const auto missing = FileStream::open_regular(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A stream whose size claim is wrong either way.
class LyingStream final : public Stream {
  public:
    LyingStream(Bytes bytes, std::uint64_t claimed) : inner_(std::move(bytes)), claimed_(claimed) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override { return inner_.read(out); }
    IoResult<void> seek(std::uint64_t position) override { return inner_.seek(position); }
    IoResult<std::uint64_t> size() override { return claimed_; }

  private:
    MemoryStream inner_;
    std::uint64_t claimed_;
};

TEST(Stream, ReadToEndTrustsTheBytesNotTheSize) {
    Bytes long_content(200000);
    // The pattern repeats only after 256 bytes, so content shifted by a few bytes would not
    // compare equal.
    for (std::size_t i = 0; i < long_content.size(); ++i)
        long_content[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* what;
        Bytes content;
        std::uint64_t claimed;
    };
    const Case cases[] = {
        {"a true size", long_content, long_content.size()},
        {"a huge claim", {1, 2, 3}, std::uint64_t{1} << 40},
        {"a small claim", long_content, 2},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        LyingStream s(c.content, c.claimed);
        const auto bytes = read_to_end(s);
        ASSERT_TRUE(bytes) << c.what;
        EXPECT_EQ(*bytes, c.content) << c.what;
    }
    // Reading starts at the current position, so the byte before it is left out.
    MemoryStream from_middle(Bytes{1, 2, 3, 4});
    ASSERT_TRUE(from_middle.seek(1));
    EXPECT_EQ(read_to_end(from_middle), (Bytes{2, 3, 4}));
}

}  // namespace
}  // namespace kh
