#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/temp_dir.h"

namespace kh {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both kinds of stream behave alike: sized, seekable, and short reads at the end.
void check_stream(Stream& s, const Bytes& content) {
    ASSERT_EQ(s.size(), content.size());
    Bytes buf(4);
    ASSERT_TRUE(s.seek(6));
    ASSERT_TRUE(read_exact(s, buf));
    EXPECT_EQ(buf, Bytes(content.begin() + 6, content.begin() + 10));
    ASSERT_TRUE(s.seek(9));
    const auto short_read = read_exact(s, buf);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error(), unexpected_end_of_file());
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

}  // namespace
}  // namespace kh
