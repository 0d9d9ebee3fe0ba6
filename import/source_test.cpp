/*
 * Pins the exact wording of import errors, source kinds and stages, then checks on the real file
 * system when unpack folders disappear. The text tests run tables of cases, so a new message needs
 * one more row. The folder tests cover two ways of cleaning up: the last Source sharing an
 * UnpackFolder removes it, and make_unpack_folder removes what a killed process could not. The
 * second of these forks and changes TMPDIR for the whole process, so its steps depend on their
 * order.
 */
#include "import/source.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kh::import {
namespace {

TEST(ImportErrorTest, DisplayTexts) {
    // The byte 0xFF cannot occur in UTF-8, so this path has no valid text form. The second case
    // expects it shown as the replacement character, bytes EF BF BD, with the rest of the path
    // intact.
    const std::filesystem::path odd = std::string("G\xff/War2");
    struct Case {
        ImportError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {ImportError::NotFound{"D:/War2"}, "Couldn't find D:/War2. Check the path and try again."},
        {ImportError::NotFound{odd},
         "Couldn't find G\xEF\xBF\xBD/War2. Check the path and try again."},
        {ImportError::DosEdition{},
         "This looks like the 1995 DOS edition (it has .WAR files). Keelhaven needs the "
         "Battle.net Edition, such as the GOG release."},
        {ImportError::UnreadableInstaller{"setup.exe"},
         "setup.exe is an installer Keelhaven can't read. Install the game with it, then choose "
         "the installed folder."},
        {ImportError::InnoextractMissing{"setup.exe"},
         "Reading setup.exe needs the free innoextract program, which wasn't found. Install it "
         "(https://constexpr.org/innoextract/; `brew install innoextract` on macOS, your "
         "package manager on Linux) and try again, or install the game with the installer and "
         "choose the installed folder."},
        {ImportError::InstallerFailed{"setup.exe", "bad header"},
         "Couldn't read the installer setup.exe: bad header. Install the game with it and "
         "choose the installed folder instead."},
        {ImportError::CdImageUnreadable{"g.iso", "no track"},
         "Couldn't read the CD image g.iso: no track. Mount the image (or copy its files to a "
         "folder) and choose the mounted disc or the folder instead."},
        {ImportError::CdHoldsInstaller{"g.iso"},
         "g.iso is a CD image, but the game's files aren't stored on it as plain files: this "
         "disc holds an installer. Keelhaven can't read installers on discs yet. Install the "
         "game from the disc, then choose the installed folder."},
        {ImportError::NoGameFiles{"/home"},
         "No Warcraft II game files (War2Dat.mpq) found in /home. Choose the folder where the "
         "game is installed."},
        {ImportError::CheckFailed{{"Only this.", Severity::Error, FindingKind::NoMaps}},
         "Only this."},
        {ImportError::NotEnoughSpace{0},
         "Not enough free space: about some space needed. Free some space and try again."},
        {ImportError::NotEnoughSpace{3u << 20},
         "Not enough free space: about 3 MB needed. Free some space and try again."},
        {ImportError::Io{std::error_code(EIO, std::generic_category()), "listing the game files"},
         "listing the game files: Input/output error"},
        {ImportError::Io{std::error_code(EIO, std::generic_category()), "reading a from the disc",
                         "Files\\a: no MPQ header found"},
         "reading a from the disc: Files\\a: no MPQ header found"},
    };
    for (const Case& c : cases) {
        // All cases share the one assertion below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.fmt(), c.text);
    }
}

// The error code alone decides the kind: ENOSPC and EDQUOT become the space message and drop the
// action text, while EIO keeps the action and adds the system's wording. The byte count matters
// only for the space message, where 5000 reads as 5 KB and 0 as "some space"; the EIO row passes
// 5000 too and must not show it.
TEST(ImportErrorTest, FromIo) {
    struct Case {
        int error;
        std::uint64_t needed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {ENOSPC, 5000, "Not enough free space: about 5 KB needed. Free some space and try again."},
        {EDQUOT, 0,
         "Not enough free space: about some space needed. Free some space and try again."},
        {EIO, 5000, "writing War2Dat.mpq: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = ImportError::from_io(
            "writing War2Dat.mpq", std::error_code(c.error, std::generic_category()), c.needed);
        EXPECT_EQ(e.fmt(), c.text);
        // Equal texts could still come from the wrong alternative, so the position is checked as
        // well: 10 for EIO, 9 for both space errors. Reordering the alternatives means changing
        // these numbers.
        EXPECT_EQ(e.value.index(), c.error == EIO ? 10u : 9u);
    }
    // A full disk reported through the system category (as the file system calls do) too.
    EXPECT_TRUE(ImportError::from_io("x", std::error_code(ENOSPC, std::system_category()))
                    .get<ImportError::NotEnoughSpace>());
}

// These words are compared literally, so renaming an enumerator is harmless here but rewording its
// text is not. The kinds use hyphenated names, the stages plain phrases.
TEST(SourceTest, KindAndStageWords) {
    EXPECT_EQ(manifest_name(SourceKind::InstallFolder), "install-folder");
    EXPECT_EQ(manifest_name(SourceKind::SingleMpq), "single-mpq");
    EXPECT_EQ(manifest_name(SourceKind::MpqFolder), "mpq-folder");
    EXPECT_EQ(manifest_name(SourceKind::GogInstaller), "gog-installer");
    EXPECT_EQ(manifest_name(SourceKind::CdImage), "cd-image");
    EXPECT_EQ(stage_words(ImportStage::ReadingCdImage), "reading the CD image");
    EXPECT_EQ(stage_words(ImportStage::UnpackingInstaller), "unpacking the installer");
    EXPECT_EQ(stage_words(ImportStage::Checking), "checking");
    EXPECT_EQ(stage_words(ImportStage::Copying), "copying");
}

TEST(SourceTest, UnpackFolderGoesWithTheLastCopy) {
    const auto folder = std::filesystem::temp_directory_path() / "keelhaven-unpack-test";
    std::filesystem::create_directories(folder / "inner");
    Source first;
    first.unpack_folder = std::make_shared<UnpackFolder>(folder);
    {
        const Source copy = first;
        // Drops the first of two owners. The folder has to outlive this, because the copy still
        // shares it; it goes when the copy leaves the block.
        first = Source{};
        EXPECT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    // A folder removed by hand before the last copy goes is no error.
    std::filesystem::create_directories(folder);
    // The owner is made while the folder exists and the folder is then deleted behind its back, so
    // the removal at the last release finds nothing to do and must not throw.
    first.unpack_folder = std::make_shared<UnpackFolder>(folder);
    std::filesystem::remove_all(folder);
    first = Source{};
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A folder that an import killed in another process left in the temporary folder is removed
// when the next unpack folder is made; those of running processes, links and what a link
// points at stay.
TEST(SourceTest, AKilledImportsUnpackFolderGoesWithTheNextOne) {
    namespace fs = std::filesystem;
    // A temporary folder of its own: imports that other tests run meanwhile sweep the shared
    // one, and would take the killed child's folder before this test looks at it.
    std::string own = (fs::temp_directory_path() / "keelhaven-source-test-XXXXXX").string();
    // mkdtemp creates the folder and overwrites the six X characters in place, which is why it
    // gets the string's own buffer.
    ASSERT_NE(::mkdtemp(own.data()), nullptr);
    const char* before = std::getenv("TMPDIR");
    // A copy, because the setenv below may invalidate the text that getenv returned. Afterwards
    // the pointer serves only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", own.c_str(), 1);
    // TMPDIR is already changed here, so the child inherits it and makes its folder inside the
    // private one.
    const pid_t killed = ::fork();
    if (killed == 0) {
        const auto made = make_unpack_folder();
        // A file inside makes the leftover a non-empty folder, so the later sweep has to remove it
        // with its contents. The stream is a temporary and is closed at the end of the statement,
        // before the kill.
        if (made) std::ofstream(*made / "War2Dat.mpq") << "partial";
        ::raise(SIGKILL);
        ::_exit(0);
    }
    // Waiting also reaps the child. Until then its process id would still belong to a zombie and
    // could pass for a running process.
    int status = 0;
    ::waitpid(killed, &status, 0);
    // Proves that the child died from a signal and did not reach its exit call, so no cleanup of
    // its own can have run.
    ASSERT_TRUE(WIFSIGNALED(status));
    const fs::path temp = fs::temp_directory_path();
    const auto named = [&](auto pid, int n) {
        return temp / fmt::format("keelhaven-installer-{}-{}", pid, n);
    };
    // The child's counter went on from where this process's stood.
    fs::path left;
    // The closing hyphen keeps process 12 from matching a folder of process 123. The folder is
    // searched for by prefix because its last number is not known here.
    const std::string prefix = fmt::format("keelhaven-installer-{}-", killed);
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().starts_with(prefix)) left = entry.path();
    }
    ASSERT_TRUE(fs::exists(left / "War2Dat.mpq"));
    // The number 1000 keeps the hand-made names away from those the counter hands out in this
    // test.
    const fs::path running = named(1, 1000);  // pid 1 always runs
    fs::create_directories(running);
    // The link carries the dead child's id, so by name alone it would qualify for removal. It has
    // to stay, and so does the folder it points at.
    const fs::path link = named(killed, 1000);
    fs::create_directory_symlink(running, link);

    // The call under test: making a new folder is what triggers the sweep of the old ones.
    const auto made = make_unpack_folder();
    ASSERT_TRUE(made);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::is_directory(running));
    EXPECT_TRUE(fs::is_symlink(link));
    // What was made here has no UnpackFolder owning it, so the test deletes it itself.
    fs::remove_all(*made);
    fs::remove(link);
    fs::remove_all(running);
    // An unset variable and an empty one are different states, so the null pointer decides between
    // restoring and unsetting.
    if (before) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    fs::remove_all(own);
}

}  // namespace
}  // namespace kh::import
