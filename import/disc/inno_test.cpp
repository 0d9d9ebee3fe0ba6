/*
 * Tests the import of GOG installers, mostly by running a fake innoextract whose behaviour each
 * test writes down as small files in a plan folder. The fixture builds the installer and the plan
 * and points two environment variables at the plan and the fake; an import then runs the fake once
 * to list and once to extract, and the tests read back the arguments and process ids it recorded.
 * Environment variables and the current folder belong to the whole process, so tests that change
 * them must put them back. The parsers, recognition and the folder helpers are called directly,
 * often over tables of cases.
 */
#include "import/disc/inno.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import/detect.h"
#include "testkit/temp_dir.h"

namespace kh::inno {
namespace {

namespace fs = std::filesystem;
using import::ImportError;

// A file that can't be opened reads as empty text, so a number parsed from a missing record throws
// in std::stoi instead of passing as 0.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces a file that is already there. The temporary stream closes at the end of its statement,
// so the text is written out before a program started afterwards looks for it.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// "MZ", padding and the magic: what recognition looks for, and nothing innoextract reads.
std::string installer_bytes() {
    // The padding is built by count because a string literal with null bytes in it would end at
    // the first one when converted to std::string.
    return "MZ" + std::string(100, '\0') + "Inno Setup Setup Data (5.5.7)";
}

// Looks beside the running test binary through /proc, so the result doesn't depend on the current
// folder, which one test changes.
fs::path fake_innoextract() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "fake_innoextract";
}

// Sets an environment variable for one test and puts back what was there.
class Env {
  public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; string
    // literals do.
    Env(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer getenv gave. An unset variable
        // stays nullopt, distinct from one set to empty text.
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    // Objects for the same variable must end in reverse order of their making, as nested scopes
    // do; otherwise an older value would be put back last.
    ~Env() {
        if (was_) {
            ::setenv(name_, was_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> was_;
};

using testkit::unpack_folders;

// A folder with setup_x.exe (and its data part), a plan for the fake, and the fake's records.
struct Installer {
    // Declared first because the paths and variables below are built from it. Members are
    // destroyed in reverse, so the environment is restored before the folder goes.
    testkit::TempDir dir;
    fs::path exe = dir / "game" / "setup_x.exe";
    fs::path plan = dir / "plan";
    // While two fixtures are alive the newer one's plan is in force, and the older one's returns
    // when the newer is destroyed.
    Env plan_env{"KEELHAVEN_FAKE_PLAN", plan.string()};
    Env program_env{"KEELHAVEN_INNOEXTRACT", fake_innoextract().string()};

    // The defaults make an import that can succeed: one archive of 10 bytes, listed and written. A
    // test then replaces just the plan files it is about.
    explicit Installer(bool with_bin = true) {
        write_text(exe, installer_bytes());
        if (with_bin) write_text(dir / "game" / "setup_x-1.bin", "data");
        fs::create_directories(plan);
        listing({" - \"War2Dat.mpq\" (10 B)"});
        writes({{"War2Dat.mpq", 10}});
    }
    // Overwrites the plan file of that name, so the last call wins over the constructor's
    // defaults.
    void set(std::string_view name, std::string_view text) const { write_text(plan / name, text); }
    // Replaces the whole listing; lines don't add up over several calls.
    void listing(const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        set("list.out", text);
    }
    // One "name size" line per file, so {"War2Dat.mpq", 10} becomes "War2Dat.mpq 10". It is
    // independent of the listing, which lets a test list an archive that is then not written.
    void writes(const std::vector<std::pair<std::string, int>>& files) const {
        std::string text;
        for (const auto& [name, size] : files) text += fmt::format("{} {}\n", name, size);
        set("extract.files", text);
    }
    // The record has one argument per line, so an argument containing a line break would come back
    // as two. In an import, run 0 is the listing and run 1 the extraction.
    std::vector<std::string> args(int run) const {
        std::vector<std::string> out;
        std::istringstream in(read_text(plan / fmt::format("args-{}", run)));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Counts args-0, args-1 and so on up to the first missing number.
    int runs() const {
        int n = 0;
        while (fs::exists(plan / fmt::format("args-{}", n))) ++n;
        return n;
    }
    // Whether every run's process is gone (reaped, not a zombie).
    bool children_gone() const {
        for (int n = 0; n < runs(); ++n) {
            // Needs the pid file of each counted run: stoi throws on the empty text of a missing
            // one.
            const pid_t pid = std::stoi(read_text(plan / fmt::format("pid-{}", n)));
            // Signal 0 delivers nothing and only asks whether the process exists. It succeeds for
            // a zombie too, so a child that ended but was never waited for fails the check.
            if (::kill(pid, 0) == 0) return false;
        }
        return true;
    }
};

void ignore(const import::ImportProgress&) {}

TEST(InnoTest, EndToEnd) {
    Installer setup;
    // Covers what the choice must sort out: two archives that differ only in case, one in a
    // sub-folder, a map with a language tag before its size, a bare folder and lines that name no
    // file.
    setup.listing({"Listing Warcraft II", " - \"Install.mpq\" (1 KiB)",
                   " - \"War2Dat.mpq\" (2 KiB)", " - \"war2dat.mpq\" (3 B)",
                   " - \"app/Other.mpq\" (5 KiB)", " - \"Maps/a.pud\" [en] (1.5 KiB)",
                   " - \"Maps/\"", "Done."});
    setup.writes(
        {{"Install.mpq", 1024}, {"War2Dat.mpq", 2048}, {"war2dat.mpq", 3}, {"Maps/a.pud", 1536}});
    // Makes the extraction last a while, so progress is reported against a program that is still
    // running.
    setup.set("extract.delay_ms", "150");
    std::vector<import::ImportProgress> reports;
    // Goes in through detection, not import_installer, so recognising the file is tested as well.
    auto source = import::detect_source(
        setup.exe, [&](const import::ImportProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(source) << source.error().fmt();
    EXPECT_EQ(source->kind, import::SourceKind::GogInstaller);
    EXPECT_EQ(source->path, setup.exe);
    ASSERT_TRUE(source->unpack_folder);
    EXPECT_EQ(source->folder, source->unpack_folder->path());
    // War2Dat.mpq and war2dat.mpq both count, which needs a file system that tells case apart.
    // app/Other.mpq is left out.
    ASSERT_EQ(source->archives.size(), 3u);
    EXPECT_EQ(source->archives[1].filename(), "War2Dat.mpq");
    EXPECT_TRUE(source->maps);

    EXPECT_EQ(setup.args(0), (std::vector<std::string>{"--list", setup.exe.string()}));
    // Maps is asked for once as a folder, not map by map, while each archive is named by itself.
    EXPECT_EQ(setup.args(1), (std::vector<std::string>{
                                 "--silent", "--include", "Install.mpq", "--include", "War2Dat.mpq",
                                 "--include", "war2dat.mpq", "--include", "Maps", "--output-dir",
                                 source->folder.string(), setup.exe.string()}));
    // Sums only the chosen files, 4611 bytes; the 5 KiB of app/Other.mpq must not be in the total,
    // or progress would never reach it.
    const std::uint64_t total = 1024 + 2048 + 3 + 1536;
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().done, 0u);
    EXPECT_EQ(reports.back().done, total);
    for (const auto& r : reports) {
        EXPECT_EQ(r.total, total);
        EXPECT_LE(r.done, total);
        EXPECT_EQ(r.stage, import::ImportStage::UnpackingInstaller);
        EXPECT_TRUE(r.file.empty());
    }
    EXPECT_TRUE(setup.children_gone());
    // The path is copied first because the next assignment destroys the Source. Its unpack folder
    // handle goes with it and removes the folder; any error value would do.
    const fs::path folder = source->folder;
    source = std::unexpected(ImportError::DosEdition{});
    EXPECT_FALSE(fs::exists(folder));
}

TEST(InnoTest, Failures) {
    const std::string hint =
        ". The installer's .bin file or files must be in the same folder as the .exe";
    // The plan runs after the fixture's defaults are written. The run count tells where the import
    // stopped: 1 after the listing, 2 after the extraction.
    struct Case {
        const char* name;
        bool with_bin;
        std::function<void(const Installer&)> plan;
        std::string text;  // "{}" stands for the installer path
        int runs;
    };
    // Each text is used as a format string, so a literal brace in it would have to be doubled.
    // Names unfit for extraction are turned down from the listing alone, hence one run for
    // "--help.mpq"; a death by signal without error output reads like a plain failing status.
    const std::vector<Case> cases = {
        {"the listing fails", false,
         [](const Installer& s) {
             s.set("list.status", "2");
             s.set("list.err", "Not a supported Inno Setup installer!\n");
         },
         "Couldn't read the installer {}: Not a supported Inno Setup installer!" + hint +
             ". Install the game with it and choose the installed folder instead.",
         1},
        {"the listing fails beside a data part", true,
         [](const Installer& s) { s.set("list.status", "2"); },
         "Couldn't read the installer {}: it reported an error. Install the game with it and "
         "choose the installed folder instead.",
         1},
        {"only an archive in a sub-folder", true,
         [](const Installer& s) { s.listing({" - \"app/War2Dat.mpq\" (1 B)"}); },
         "No Warcraft II game files (War2Dat.mpq) found in {}. Choose the folder where the game "
         "is installed.",
         1},
        {"a listed name that could pass for an option", true,
         [](const Installer& s) { s.listing({" - \"--help.mpq\" (1 B)"}); },
         "No Warcraft II game files (War2Dat.mpq) found in {}. Choose the folder where the game "
         "is installed.",
         1},
        {"a full disk", true,
         [](const Installer& s) {
             // The full disk is told by the error text, since the exit status is the same 1 as in
             // other failures.
             s.set("extract.status", "1");
             s.set("extract.err", "Writing War2Dat.mpq\nerror: No space left on device\n");
         },
         "Not enough free space: about some space needed. Free some space and try again.", 2},
        {"a path through a Workspace is no full disk", true,
         [](const Installer& s) {
             // "Workspace" contains "space", so a loose search for that word would take this path
             // for a full disk.
             s.set("extract.status", "1");
             s.set("extract.err", "error: can't write /home/Workspace/x\n");
         },
         "Couldn't read the installer {}: error: can't write /home/Workspace/x. Install the game "
         "with it and choose the installed folder instead.",
         2},
        {"no archive written", true,
         [](const Installer& s) {
             // The program succeeds here, so the missing archive can only be noticed by looking at
             // what was unpacked.
             s.writes({{"readme.txt", 3}});
         },
         "No Warcraft II game files (War2Dat.mpq) found in {}. Choose the folder where the game "
         "is installed.",
         2},
        {"megabytes of errors before a slow exit", true,
         [](const Installer& s) {
             s.set("extract.err", "first\nsecond\n");
             // Far more than a pipe usually holds. The error output must be read while the program
             // runs, or the program would block on writing and the import would wait for it
             // forever. The summary is "second " with 7 characters and 293 of the long line, 300
             // in all.
             s.set("extract.err_size", "4000000");
             s.set("extract.delay_ms", "300");
             s.set("extract.status", "1");
         },
         "Couldn't read the installer {}: second " + std::string(293, 'e') +
             ". Install the game with it and choose the installed folder instead.",
         2},
        {"killed by a signal", true, [](const Installer& s) { s.set("extract.signal", "9"); },
         "Couldn't read the installer {}: it reported an error. Install the game with it and "
         "choose the installed folder instead.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installer setup(c.with_bin);
        c.plan(setup);
        const auto result = import_installer(setup.exe, ignore);
        // ASSERT leaves the whole test, so the cases after a failing one don't run.
        ASSERT_FALSE(result);
        // fmt::runtime is needed because the text isn't known at compile time. A text without "{}"
        // just ignores the path argument.
        EXPECT_EQ(result.error().fmt(), fmt::format(fmt::runtime(c.text), setup.exe.string()));
        EXPECT_EQ(setup.runs(), c.runs);
        EXPECT_TRUE(setup.children_gone());
        EXPECT_TRUE(unpack_folders().empty());
    }
}

TEST(InnoTest, ProgramFailures) {
    Installer setup;
    {
        SCOPED_TRACE("innoextract named but missing");
        // Hides the fixture's program for this block only; the later blocks get the fake back.
        Env missing("KEELHAVEN_INNOEXTRACT", (setup.dir / "none").string());
        const auto result = import_installer(setup.exe, ignore);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().get<ImportError::InnoextractMissing>(), nullptr);
    }
    {
        SCOPED_TRACE("a program that can't run");
        // Written without execute permission, so starting it fails with a different error from
        // that of a missing file.
        write_text(setup.dir / "plain", "not a program");
        const auto result = unpack_installer(setup.exe, setup.dir / "plain", ignore);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().fmt(), "running innoextract: Permission denied");
    }
    {
        SCOPED_TRACE("a program gone between the search and the run");
        // Handing over the path directly skips the search, so the missing program is first noticed
        // on starting it, and must still give the same error as a failed search.
        const auto result = unpack_installer(setup.exe, setup.dir / "gone", ignore);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().get<ImportError::InnoextractMissing>(), nullptr);
    }
    {
        SCOPED_TRACE("the status query fails while the child runs");
        // The extraction would not end by itself, so the import has to kill and reap the child
        // when asking for its status fails; children_gone checks that below.
        setup.set("extract.hang", "");
        int asked = 0;
        const auto result = unpack_installer(
            setup.exe, fake_innoextract(), ignore,
            [&](process::Child& child) -> IoResult<std::optional<process::ExitStatus>> {
                // The first two questions get the real answer and the third fails, so the error
                // comes in the middle of the waiting.
                if (++asked < 3) return child.try_wait();
                return std::unexpected(std::make_error_code(std::errc::no_child_process));
            });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().fmt(), "running innoextract: No child processes");
        EXPECT_TRUE(setup.children_gone());
        EXPECT_TRUE(unpack_folders().empty());
        fs::remove(setup.plan / "extract.hang");
    }
    {
        SCOPED_TRACE("a hung child: the import waits until it is killed");
        // A fixture of its own, so its run numbers start again at 0 and pid-1 is surely this
        // import's extraction.
        Installer hung;
        hung.set("extract.hang", "");
        std::thread killer([&] {
            while (!fs::exists(hung.plan / "pid-1"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Lets the import wait on the hung child for some time, and gives the fake time to
            // finish writing the pid after the file appears.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(std::stoi(read_text(hung.plan / "pid-1")), SIGKILL);
        });
        const auto result = import_installer(hung.exe, ignore);
        // Must come before the ASSERT: returning with the thread still joinable would end the
        // whole test program.
        killer.join();
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().get<ImportError::InstallerFailed>(), nullptr);
        EXPECT_TRUE(unpack_folders().empty());
    }
}

// Checks against the real program that its refusal arrives in the error detail; the file passes
// our recognition but holds no setup data.
TEST(InnoTest, RealInnoextractRefusesASyntheticInstaller) {
    if (!fs::exists("/usr/bin/innoextract")) GTEST_SKIP() << "innoextract is not installed";
    testkit::TempDir dir;
    write_text(dir / "setup_x.exe", installer_bytes());
    const auto result = unpack_installer(dir / "setup_x.exe", "/usr/bin/innoextract", ignore);
    ASSERT_FALSE(result);
    const auto* failed = result.error().get<ImportError::InstallerFailed>();
    ASSERT_NE(failed, nullptr) << result.error().fmt();
    EXPECT_NE(failed->detail.find("Not a supported Inno Setup installer!"), std::string::npos)
        << failed->detail;
}

TEST(InnoTest, Recognition) {
    testkit::TempDir dir;
    const auto check = [&](const std::string& bytes) {
        write_text(dir / "f.exe", bytes);
        return is_inno_installer(dir / "f.exe");
    };
    EXPECT_TRUE(check(installer_bytes()));
    // The smallest match, with the magic directly behind "MZ": 2 + 23 = 25 bytes.
    EXPECT_TRUE(check("MZInno Setup Setup Data ("));
    EXPECT_FALSE(check("MZ" + std::string(20, 'x')));  // 22 bytes
    EXPECT_FALSE(check("Inno Setup Setup Data ("));    // no MZ
    // The magic starts at 8 MiB + 2, wholly outside the searched part.
    EXPECT_FALSE(check("MZ" + std::string(8 * 1024 * 1024, '\0') + "Inno Setup Setup Data ("));
    // The last place that counts: 2 + (8 MiB - 25) + 23 is exactly 8 MiB, so the magic's last byte
    // is the last one searched. One more byte of padding would lose it.
    EXPECT_TRUE(check("MZ" + std::string(8 * 1024 * 1024 - 25, '\0') + "Inno Setup Setup Data ("));
    EXPECT_FALSE(is_inno_installer(dir / "missing.exe"));
    EXPECT_FALSE(is_inno_installer(dir.path()));
}

TEST(InnoTest, ListingGrammar) {
    const std::uint64_t max = UINT64_MAX;
    // A size that can't be used gives 0 but keeps the name, as with the unknown unit kB, a
    // negative number or "3B" without a space. Fractions are scaled and rounded: 1.5 KiB is 1536
    // and 2.5 B is 3. A size too large for 64 bits is held at the maximum. With several groups the
    // last decides, so (1 GiB) (3 B) gives 3.
    const struct {
        const char* line;
        std::optional<ListedFile> file;
    } cases[] = {
        {" - \"a.mpq\"", ListedFile{"a.mpq", 0}},
        {" - \"Maps/a.pud\" (1.5 KiB)", ListedFile{"Maps/a.pud", 1536}},
        {" - \"a\" (1.5 kB)", ListedFile{"a", 0}},
        {" - \"a\" (7 B)", ListedFile{"a", 7}},
        {" - \"a\" (7 bytes)  ", ListedFile{"a", 7}},
        {" - \"a\" (-0 B)", ListedFile{"a", 0}},
        {" - \"a\" (NaN B)", ListedFile{"a", 0}},
        {" - \"a\" (inf B)", ListedFile{"a", 0}},
        {" - \"a\" (-3 B)", ListedFile{"a", 0}},
        {" - \"a\" (+2.5 B)", ListedFile{"a", 3}},
        {" - \"a\" (2 MiB)", ListedFile{"a", 2097152}},
        {" - \"a\" (1e30 GiB)", ListedFile{"a", max}},
        {" - \"a\" [x] (1 GiB) (3 B)", ListedFile{"a", 3}},
        {" - \"a\" (3B)", ListedFile{"a", 0}},
        {" - \"a\" 3 B)", ListedFile{"a", 0}},
        {" - \"folder/\" (3 B)", std::nullopt},
        {"\u3000\u00a0 - \"wide\" (1 B)", ListedFile{"wide", 1}},
        {" - \"no second quote (1 B)", std::nullopt},
        {"- \"a\" (1 B)\r", ListedFile{"a", 1}},
        {"-\"a\"", std::nullopt},
        {"Listing", std::nullopt},
        {" - \"\xc3\xa9\" (1 B)", ListedFile{"\xc3\xa9", 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_listed_file(c.line), c.file);
        // Both parsers must agree on which lines name a file, whatever becomes of the size.
        EXPECT_EQ(parse_listed_name(c.line),
                  c.file ? std::optional<std::string>(c.file->name) : std::nullopt);
    }
}

TEST(InnoTest, ErrorSummary) {
    // 351 characters but 352 bytes, as the accented letter takes two. It shows that the limit
    // counts characters.
    const std::string long_line = std::string(250, 'a') + "\xc3\xa9" + std::string(100, 'b');
    // Blank lines don't count among the last two. In the cut case "x " takes 2 characters, the a's
    // 250 and the accented letter 1, leaving 47 for the b's. In the last case each bad byte
    // becomes one replacement character, 301 in all, so the second is cut off.
    const struct {
        const char* name;
        std::string bytes;
        std::string summary;
    } cases[] = {
        {"empty", "", "it reported an error"},
        {"blank", " \n\t\r\n  \n", "it reported an error"},
        {"one line", "  bad header \r\n", "bad header"},
        {"the last two of many", "one\ntwo\n\nthree\n", "two three"},
        {"cut at 300 characters", "x\n" + long_line,
         "x " + std::string(250, 'a') + "\xc3\xa9" + std::string(47, 'b')},
        {"invalid bytes count once each", std::string(299, 'a') + "\xff\xfe",
         std::string(299, 'a') + "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_summary(c.bytes), c.summary);
    }
}

TEST(InnoTest, InstallerForBin) {
    testkit::TempDir dir;
    // setup_x-.exe is there to be passed over: setup_x-.bin still belongs to setup_x.exe, whereas
    // setup_x-beta.bin goes to the program with its full name.
    for (const char* name : {"setup_x.exe", "setup_x-beta.exe", "SETUP_Y.EXE", "setup_x-.exe"})
        write_text(dir / name, "MZ");
    const struct {
        fs::path bin;
        std::optional<fs::path> installer;
    } cases[] = {
        {dir / "setup_x-1.bin", dir / "setup_x.exe"},
        {dir / "setup_x-beta.bin", dir / "setup_x-beta.exe"},
        {dir / "setup_x-.bin", dir / "setup_x.exe"},
        {dir / "setup_y-1.bin", std::nullopt},  // SETUP_Y.EXE differs in case
        {"setup_x-1.bin", std::nullopt},        // no folder
        {dir / "setup_\xff-1.bin", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bin);
        EXPECT_EQ(installer_for_bin(c.bin), c.installer);
    }
    // Detection imports a chosen data part through its program.
    Installer setup;
    const auto found = import::detect_source_quiet(setup.dir / "game" / "setup_x-1.bin");
    ASSERT_TRUE(found) << found.error().fmt();
    // The Source names the program, not the data part that was chosen.
    EXPECT_EQ(found->path, setup.exe);
}

TEST(InnoTest, FindInnoextract) {
    testkit::TempDir dir;
    // Neither file is made executable, so the search must accept a file without that permission.
    write_text(dir / "bin" / "innoextract", "#!/bin/sh\n");
    write_text(dir / "rel" / "innoextract", "#!/bin/sh\n");
    {
        Env chosen("KEELHAVEN_INNOEXTRACT", (dir / "missing").string());
        Env path("PATH", (dir / "bin").string());
        // A chosen program that is missing ends the search, although PATH has one that would do.
        EXPECT_EQ(find_innoextract(), std::nullopt);
    }
    {
        Env chosen("KEELHAVEN_INNOEXTRACT", (dir / "bin" / "innoextract").string());
        EXPECT_EQ(find_innoextract(), dir / "bin" / "innoextract");
    }
    // Env can set a variable but not unset it, so this one is saved by hand, and copied before
    // unsetenv can invalidate the pointer.
    const char* was = std::getenv("KEELHAVEN_INNOEXTRACT");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::unsetenv("KEELHAVEN_INNOEXTRACT");
    const fs::path here = fs::current_path();
    // Makes the PATH entry "rel" lead to a real innoextract, so the checks below would catch a
    // search that accepts relative folders.
    fs::current_path(dir.path());
    {
        Env path("PATH", "rel:" + (dir / "bin").string());
        EXPECT_EQ(find_innoextract(), dir / "bin" / "innoextract");
    }
    {
        // Without a match on PATH the fixed folders are tried last.
        Env path("PATH", "rel:/nonexistent");
        const auto found = find_innoextract();
        // The answer depends on what the machine has installed, so it is compared with the fixed
        // folders, not with a set value.
        EXPECT_EQ(found.has_value(), fs::exists("/usr/bin/innoextract") ||
                                         fs::exists("/usr/local/bin/innoextract") ||
                                         fs::exists("/opt/homebrew/bin/innoextract") ||
                                         fs::exists("/snap/bin/innoextract"));
        if (found) {
            EXPECT_NE(found->parent_path(), "rel");
        }
    }
    // Must be reached, or later tests would start in a deleted folder. The checks since the change
    // are EXPECTs, which carry on after a failure; an ASSERT there would skip this.
    fs::current_path(here);
    if (saved) ::setenv("KEELHAVEN_INNOEXTRACT", saved->c_str(), 1);
    EXPECT_EQ(candidate_path("/usr/bin"), fs::path("/usr/bin/innoextract"));
}

TEST(InnoTest, UnpackFolders) {
    const auto first = import::make_unpack_folder();
    ASSERT_TRUE(first);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(fs::status(*first).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string name = first->filename().string();
    // Names end in a running number. The test reads the current one to foretell the next, which
    // holds only while nothing else in this process makes a folder.
    const auto n = std::stoul(name.substr(name.rfind('-') + 1));
    // Names someone else made first are left alone and the next ones taken.
    const auto named = [&](unsigned long k) {
        return first->parent_path() / fmt::format("keelhaven-installer-{}-{}", ::getpid(), k);
    };
    write_text(named(n + 1) / "theirs.txt", "keep");
    // A link to nowhere: following it says that nothing exists, yet the name is taken. With n = 0,
    // number 1 is a foreign folder and 2 this link, so the next folder must be 3.
    fs::create_directory_symlink("/nonexistent", named(n + 2));
    const auto next = import::make_unpack_folder();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, named(n + 3));
    EXPECT_EQ(read_text(named(n + 1) / "theirs.txt"), "keep");

    // Dropping the handle removes the folder but not what a link inside points at.
    testkit::TempDir outside;
    write_text(outside / "kept.txt", "keep");
    fs::create_directory_symlink(outside.path(), *next / "link");
    { import::UnpackFolder handle(*next); }
    EXPECT_FALSE(fs::exists(*next));
    EXPECT_EQ(read_text(outside / "kept.txt"), "keep");
    // This is a bare path without a handle, so nothing else removes the folder.
    fs::remove_all(*first);
    fs::remove_all(named(n + 1));
    fs::remove(named(n + 2));
}

TEST(InnoTest, FolderSize) {
    testkit::TempDir dir;
    write_text(dir / "a", "123");
    write_text(dir / "sub" / "b", "12345");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    // A link counts with its own size, the length of its target path. Following it would add the 5
    // bytes of sub/b a second time to the 3 + 5 expected below.
    const std::uint64_t link_size = fs::read_symlink(dir / "link").string().size();
    EXPECT_EQ(folder_size(dir.path()), 8 + link_size);
    // A missing folder counts as empty and raises no error.
    EXPECT_EQ(folder_size(dir / "missing"), 0u);
}

}  // namespace
}  // namespace kh::inno
