// The instructions the world's ticks take, counted by callgrind, so that a change in the
// game's cost shows through a loaded machine's timing noise. A whole-game benchmark runs
// itself once more under callgrind after its timed run: the counting is on only inside the
// ticks, and each phase of the game (say, the ticks of a battle while it is one, then the
// rest) ends with a dump of its own, whose total this reads back. The instruction count
// of a tick is the same on every machine and every load, for the same build.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace kh::bench {

// Under callgrind, the instructions of `f` are counted; elsewhere it only runs.
template <class F>
void counted(F&& f) {
    CALLGRIND_TOGGLE_COLLECT;
    f();
    CALLGRIND_TOGGLE_COLLECT;
}

// Under callgrind, the instructions counted since the last phase end make a phase.
inline void end_phase(const char* name) { CALLGRIND_DUMP_STATS_AT(name); }

namespace detail {

// The "totals:" figure of a callgrind output file.
inline std::optional<std::uint64_t> totals_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("totals:")) return std::stoull(line.substr(7));
    }
    return std::nullopt;
}

// Runs `argv` with its output dropped; true when it ran and returned 0.
inline bool run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace detail

// Runs this program again under callgrind with `args` (which make it play the same game
// through `counted` and `end_phase`) and returns the instructions of each phase in order;
// the last one holds what was counted after the last phase end. None when valgrind is
// missing or the run failed.
inline std::optional<std::vector<std::uint64_t>> callgrind_phases(std::vector<std::string> args) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    std::string folder = (std::filesystem::temp_directory_path() / "kh-callgrind-XXXXXX").string();
    if (!mkdtemp(folder.data())) return std::nullopt;
    const std::filesystem::path out = std::filesystem::path(folder) / "out";
    args.insert(args.begin(), {"valgrind", "--tool=callgrind", "--collect-atstart=no",
                               "--callgrind-out-file=" + out.string(), self.string()});
    std::optional<std::vector<std::uint64_t>> phases;
    if (detail::run_quietly(args)) {
        phases.emplace();
        // The phase dumps are out.1, out.2, ...; the dump at the program's end is out.
        for (int n = 1;; ++n) {
            const std::filesystem::path dump = out.string() + "." + std::to_string(n);
            if (!std::filesystem::exists(dump)) break;
            phases->push_back(detail::totals_of(dump).value_or(0));
        }
        phases->push_back(detail::totals_of(out).value_or(0));
    }
    std::filesystem::remove_all(folder, error);
    return phases;
}

}  // namespace kh::bench
