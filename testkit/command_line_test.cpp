// The built program's command line where a run cannot go on, as a player or a script meets
// it: the line it prints and the status it ends with, never a window left with nothing to
// do. The windowed runs use the window system's dummy video and audio drivers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "replay/replay.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The data folder with the synthetic game imported, shared by the program's tests.
const fs::path& data_folder() {
    static const TempDir dir;
    static std::once_flag written;
    std::call_once(written, [] { write_game_folder(dir / "game"); });
    return dir.path();
}

struct Ran {
    std::optional<int> status;  // none: it was still running at the limit, and was ended
    std::string out;
    std::string err;
};

// Runs the program in `work` with the words, standard output and error into files, a home
// of its own and the dummy drivers; ends it at the limit.
Ran run_program(const std::vector<std::string>& words, const fs::path& work,
                std::chrono::seconds limit = std::chrono::seconds(20)) {
    const fs::path out = work / "stdout.txt", err = work / "stderr.txt";
    std::vector<std::string> argv_text{KH_KEELHAVEN};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Made before the fork: the child only opens, moves descriptors and executes.
    std::vector<std::string> env_text = {"HOME=" + work.string(),
                                         "XDG_DATA_HOME=" + (work / "xdg").string(),
                                         "SDL_VIDEO_DRIVER=dummy", "SDL_AUDIO_DRIVER=dummy"};
    for (const char* kept : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(kept))
            env_text.push_back(std::string(kept) + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || chdir(work.c_str()) != 0) _exit(127);
        dup2(o, 1);
        dup2(e, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Ran ran;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ran.out = file_text(out);
    ran.err = file_text(err);
    return ran;
}

// The same with standard output and error on one terminal, both read as `out`.
Ran run_on_terminal(const std::vector<std::string>& words, const fs::path& work) {
    std::vector<std::string> argv_text{KH_KEELHAVEN};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : argv_text) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + work.string();
    std::vector<char*> envp = {home.data(), nullptr};
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    Ran ran;
    if (pid < 0) return ran;
    char buffer[4096];
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 20'000) <= 0) break;  // nothing for long: it hangs
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            ran.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the program has closed the terminal
        }
    }
    close(terminal);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    return ran;
}

std::string describe(const Ran& ran) {
    return "status " + (ran.status ? std::to_string(*ran.status) : std::string("none")) +
           "\nstdout: " + ran.out + "\nstderr: " + ran.err;
}

// The text with DATA and WORK standing for the data folder and the run's folder.
std::string substituted(std::string text, const fs::path& work) {
    for (const auto& [name, path] : {std::pair{"DATA", data_folder()}, {"WORK", work}}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, std::string_view(name).size(), path.string());
    }
    return text;
}

// The words after the options every run gets: the data folder (unless the words name
// one), the run's own save folder, no update check.
std::vector<std::string> command_line(const std::vector<std::string>& words, const fs::path& work) {
    std::vector<std::string> line = {"--save-dir", (work / "save").string(), "--no-update-check"};
    if (std::ranges::find(words, "--data-dir") == words.end())
        line.insert(line.begin(), {"--data-dir", data_folder().string()});
    for (const std::string& w : words) line.push_back(substituted(w, work));
    return line;
}

// A recording of the small map under its file name alone, as a game started from the map's
// file records it; `hash` says which map file it was made on.
void write_replay(const fs::path& file, std::string map, std::uint64_t hash) {
    const replay::Replay r =
        replay::Replay::create(std::move(map), hash, 7, setup::GameSpec::custom_default(),
                               std::nullopt, world::Rules{}, 0, 0);
    const codec::Buffer bytes = replay::Replay::to_bytes(r);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A run of the program that fails: what it is, its words and the line it prints.
struct FailedRun {
    const char* what;
    std::vector<std::string> words;
    std::string line;
};

// A game that cannot start prints its line and ends the program with status 1.
TEST(CommandLine, AStartThatFailsEndsTheProgramWithItsLine) {
    const FailedRun cases[] = {
        {"a map that is not there",
         {"MISSING.pud"},
         "can't start MISSING.pud: file not found: MISSING.pud"},
        {"a file that is not a map", {"junk.pud"}, "can't start junk.pud: "},
        {"a replay whose map is nowhere",
         {"--replay", "WORK/gone.khrep"},
         "can't start gone.pud: file not found: gone.pud"},
    };
    for (const FailedRun& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        work.write("junk.pud", std::string_view("not a map at all"));
        write_replay(work / "gone.khrep", "gone.pud", 1);
        const Ran ran = run_program(command_line(c.words, work.path()), work.path());
        EXPECT_EQ(ran.status, 1) << describe(ran);
        EXPECT_TRUE(ran.err.starts_with(c.line)) << describe(ran);
        EXPECT_EQ(std::ranges::count(ran.err, '\n'), 1) << describe(ran);
    }
}

// The launch options' errors end the program before any window opens, with status 1.
TEST(CommandLine, ALaunchOptionOutOfItsRangeIsRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {{"--goto", "score-victory:52"}, "Error: entries are 0 to 51"},
        {{"--goto", "score-defeat:255"}, "Error: entries are 0 to 51"},
        {{"--goto", "score-victory:256"}, "Error: number too large to fit in target type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        TempDir work;
        const Ran ran = run_program(command_line(c.words, work.path()), work.path());
        EXPECT_EQ(ran.status, 1) << describe(ran);
        EXPECT_EQ(ran.err, c.line + "\n") << describe(ran);
    }
}

// The synthetic game files, as `./dev sample-data` writes them, pass the import, and a scene
// played on the imported copy gives the fingerprints it gives on the files read in place.
TEST(CommandLine, TheSyntheticGameFilesAreImportedAndPlayAsInPlace) {
    TempDir work;
    const fs::path source = work / "Warcraft II";
    write_game_folder(source);
    const Ran imported =
        run_program({"--import", source.string(), "--data-dir", (work / "data").string()},
                    work.path(), std::chrono::seconds(60));
    ASSERT_EQ(imported.status, 0) << describe(imported);
    EXPECT_NE(imported.out.find("Imported "), std::string::npos) << describe(imported);
    ASSERT_TRUE(fs::exists(work / "data" / "game" / "manifest.json"));

    const auto play = [&](const fs::path& data, const std::string& name) {
        const fs::path out = work / name;
        const Ran ran = run_program(
            {"--data-dir", data.string(), "--save-dir", (out / "save").string(),
             "--no-update-check", "--headless", "--script", "custom", "--script-out", out.string()},
            work.path(), std::chrono::seconds(120));
        EXPECT_EQ(ran.status, 0) << name << ": " << describe(ran);
        return file_text(out / "custom.txt");
    };
    const std::string in_place = play(data_folder(), "in-place");
    ASSERT_NE(in_place.find("shot\t"), std::string::npos) << in_place;
    EXPECT_EQ(in_place.find("# the program ended before the scene did"), std::string::npos);
    EXPECT_EQ(play(work / "data", "imported"), in_place);
}

// A scene whose output folder, or a file in it, cannot be made or written says which path
// and ends at once with status 1.
TEST(CommandLine, ASceneWhoseOutputCannotBeWrittenFails) {
    struct Case {
        const char* what;
        std::string out;
        std::string line;
    };
    const Case cases[] = {
        {"a file", "WORK/file", "can't make WORK/file: Not a directory"},
        {"under a file", "WORK/file/out", "can't make WORK/file/out: Not a directory"},
        {"its events file a folder", "WORK/out",
         "can't write WORK/out/build-events.txt: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        work.write("file", std::string_view("a file, not a folder"));
        work.write("out/build-events.txt/kept", std::string_view("a folder, not a file"));
        const Ran ran = run_program(
            command_line({"--script", "build", "--script-out", c.out, "--headless"}, work.path()),
            work.path());
        EXPECT_EQ(ran.status, 1) << describe(ran);
        EXPECT_EQ(ran.err, substituted(c.line, work.path()) + "\n") << describe(ran);
    }
}

// An unknown scene lists the scenes; the help says what a headless run writes and what the
// output folder loses.
TEST(CommandLine, TheScenesCanBeFound) {
    TempDir work;
    const Ran unknown = run_program(
        command_line({"--script", "nope", "--script-out", "WORK/out", "--headless"}, work.path()),
        work.path());
    EXPECT_EQ(unknown.status, 1) << describe(unknown);
    EXPECT_TRUE(unknown.err.starts_with("Error: no scripted scene nope; the scenes are campaign, "))
        << describe(unknown);
    EXPECT_NE(unknown.err.find(", music-back, mp-lan-host, "), std::string::npos)
        << describe(unknown);
    const Ran help = run_program({"--help"}, work.path());
    EXPECT_EQ(help.status, 0) << describe(help);
    // The help's lines wrapped back into one.
    std::istringstream words(help.out);
    std::string one_line;
    for (std::string word; words >> word;) one_line += word + ' ';
    EXPECT_NE(one_line.find("written as PNG files only when KEELHAVEN_SCRIPT_PICTURES is set"),
              std::string::npos)
        << help.out;
    EXPECT_NE(one_line.find("`save` folder, which alone is cleared first"), std::string::npos)
        << help.out;
}

// The errors a player reads name what they are about.
TEST(CommandLine, ErrorsNameWhatTheyAreAbout) {
    const FailedRun cases[] = {
        {"an archive that is junk",
         {"--data-dir", "WORK/junk"},
         "Error: WORK/junk/game/War2Dat.mpq: no MPQ header found"},
        {"an install folder without archives",
         {"--install", "WORK/missing"},
         "Error: no data archives found in WORK/missing"},
        {"a port out of range",
         {"--join", "127.0.0.1:99999"},
         "Error: the port 99999 of 127.0.0.1:99999 is out of range: ports are 0 to 65535"},
    };
    for (const FailedRun& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        work.write("junk/game/War2Dat.mpq", std::string_view("not an archive"));
        const Ran ran = run_program(command_line(c.words, work.path()), work.path());
        EXPECT_EQ(ran.status, 1) << describe(ran);
        EXPECT_EQ(ran.err, substituted(c.line, work.path()) + "\n") << describe(ran);
    }
}

// With standard output and error on one terminal, a failed import's reason is read once:
// in the check report.
TEST(CommandLine, AFailedImportIsPrintedOnceOnATerminal) {
    TempDir work;
    work.write("src/Install.mpq", std::string_view("not an archive"));
    const Ran ran = run_on_terminal(
        {"--import", (work / "src").string(), "--data-dir", (work / "data").string()}, work.path());
    EXPECT_EQ(ran.status, 15) << describe(ran);
    std::size_t seen = 0;
    for (std::size_t at = 0; (at = ran.out.find("Install.mpq is damaged", at)) != std::string::npos;
         ++at)
        ++seen;
    EXPECT_EQ(seen, 1u) << describe(ran);
}

}  // namespace
}  // namespace kh::testkit
