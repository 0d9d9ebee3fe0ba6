/*
 * Exercises the name check and the staged replacement on real files, with a fresh TempDir in each
 * test that writes. Most writes go through write_atomically; one test calls stage and commit apart
 * to look at the folder between them.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace kh::files {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that can't be opened reads as an
    // empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
}

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

// "..sav" passes because only the exact names "." and ".." are refused. The NUL case gives its
// length, 3, or the view would stop at "a".
TEST(Files, SingleNames) {
    const struct {
        std::string_view name;
        bool single;
    } cases[] = {
        {"a.sav", true},       {"..sav", true},     {"my game 1.sav", true},
        {"", false},           {".", false},        {"..", false},
        {"a/b.sav", false},    {"a\\b.sav", false}, {"/etc/passwd", false},
        {"C:x.sav", false},    {"../x.sav", false}, {std::string_view("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_single_name(c.name), c.single) << c.name;
}

TEST(Files, WritesAndReplacesWhole) {
    testkit::TempDir dir;
    // Neither level exists yet, so the first write also has to make the parents.
    const auto folder = dir / "Save" / "deeper";
    ASSERT_TRUE(write_atomically(folder, "a.sav", bytes("first")).has_value());
    EXPECT_EQ(contents(folder / "a.sav"), "first");
    ASSERT_TRUE(write_atomically(folder, "a.sav", bytes("second, longer")).has_value());
    EXPECT_EQ(contents(folder / "a.sav"), "second, longer");
    // The rename moves the temporary file away, so a finished write leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "a.sav.part"));
}

TEST(Files, AWriteStoppedBeforeTheRenameKeepsTheOldFile) {
    testkit::TempDir dir;
    ASSERT_TRUE(write_atomically(dir.path(), "a.sav", bytes("old")).has_value());
    const auto staged = stage(dir.path(), "a.sav", bytes("new and half-done"));
    ASSERT_TRUE(staged.has_value());
    // The program is killed here: the old file is still whole.
    EXPECT_EQ(contents(dir / "a.sav"), "old");
    ASSERT_TRUE(commit(*staged).has_value());
    EXPECT_EQ(contents(dir / "a.sav"), "new and half-done");
}

TEST(Files, RefusesWhatItCannotCreate) {
    testkit::TempDir dir;
    dir.write("plain", "a file where the folder should be");
    // "plain" is a regular file, so creating the folder fails before a temporary file is opened.
    const auto under_a_file = write_atomically(dir / "plain", "a.sav", bytes("x"));
    ASSERT_FALSE(under_a_file.has_value());
    EXPECT_EQ(under_a_file.error().stage, WriteError::Stage::NotCreated);

    // The name check refuses the "/" before the disk is touched, hence nothing appears in the
    // parent folder.
    const auto outside = write_atomically(dir.path(), "../a.sav", bytes("x"));
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().stage, WriteError::Stage::NotCreated);
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "a.sav"));
}

}  // namespace
}  // namespace kh::files
