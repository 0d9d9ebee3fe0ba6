/*
 * Plays a match by running one headless program per scene and reports how each run went.
 * play_match makes a private network if the match wants one, then polls: Runs starts each scene
 * once the run it waits for has written the picture of a given shot, and collects the processes
 * that end. What this code learns of a run comes from files in the output folder and from its exit
 * status. When all are done or the time limit comes, finish() kills what is left and hands over
 * the reports, built from the text each run wrote.
 */
#include "testkit/scene_match.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace kh::testkit {

namespace fs = std::filesystem;

namespace {

bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that can't be opened gives an empty string, so a run that wrote nothing is reported with
// no shots and no cycles.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

constexpr std::string_view kCycleLine = "cycle ";

// The last lines of an events log but its cycle lines, which would hide where it stopped.
std::string tail_of(std::string_view events, std::size_t count) {
    std::vector<std::string_view> lines = lines_of(events);
    std::erase_if(lines, [](std::string_view line) { return line.starts_with(kCycleLine); });
    std::string tail;
    // Comparing first keeps the subtraction from wrapping: 10 lines with a count of 4 start at 6,
    // and 3 lines start at 0.
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += fmt::format("  {}\n", lines[i]);
    return tail;
}

// Each network gets a subnet of its own, so that two in one process never meet.
std::atomic<unsigned> network_count{0};

// The picture a headless run writes at a shot when pictures are asked for: the sign, seen
// from outside the run, that it has taken the shot.
fs::path shot_picture(const MatchOptions& options, std::string_view scene, std::string_view shot) {
    return options.out / scene / fmt::format("{}-composed.png", shot);
}

// Starts one run, inside the namespace when one is named, writing its shots' pictures when
// asked; -1 when it cannot be started.
pid_t start_run(std::string_view scene, const MatchOptions& options, const std::string& netns,
                bool pictures) {
    const fs::path out = options.out / scene;
    std::error_code ignored;
    fs::create_directories(out, ignored);
    const std::string program = options.program.string();
    const std::vector<std::string> args = {
        program,        "--headless", "--script",   std::string(scene),
        "--script-out", out.string(), "--data-dir", options.data_dir.string()};
    const std::string log = (options.out / fmt::format("{}.log", scene)).string();
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An inherited setting is left out, so a run writes pictures only when asked and the name
    // never stands twice in the environment.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("KEELHAVEN_SCRIPT_PICTURES=")) env.emplace_back(*e);
    if (pictures) env.emplace_back("KEELHAVEN_SCRIPT_PICTURES=shots");
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Everything that allocates is done before the fork, as another thread may hold the heap's
    // lock at that moment. argv and envp point into args and env, so those must not change from
    // here on.
    const std::string netns_path = "/var/run/netns/" + netns;

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after a fork.
    if (!netns.empty()) {
        const int fd = ::open(netns_path.c_str(), O_RDONLY | O_CLOEXEC);
        // Joining comes before exec so that the program's sockets belong to the namespace. Exit
        // status 126 stands for a namespace that couldn't be joined, 127 below for a program that
        // couldn't be executed; _exit leaves the parent's exit handlers and stdio buffers alone.
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    }
    const int out_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd >= 0) {
        ::dup2(out_fd, 1);
        ::dup2(out_fd, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

RunReport report_of(std::string_view scene, const MatchOptions& options) {
    const fs::path out = options.out / scene;
    RunReport r;
    r.scene = std::string(scene);
    const std::string prints = file_text(out / fmt::format("{}.txt", scene));
    r.shots = shots_of(prints);
    if (!r.shots.empty()) r.last_shot = r.shots.back();
    r.ended_early = prints.find("# the program ended before the scene did") != std::string::npos;
    const std::string events = file_text(out / fmt::format("{}-events.txt", scene));
    r.cycles = cycles_of(events);
    r.log_tail = tail_of(events, options.tail_lines);
    return r;
}

}  // namespace

const std::vector<Match>& matches() {
    // Every guest comes once the host listens in its lobby; in the three-player match the
    // second player comes once the first is seated, so that the seats, and the host's
    // successor, are the same every time.
    const StartAfter host{0, "lobby-alone"};
    const StartAfter joiner{1, "lobby"};
    static const std::vector<Match> all = {
        {"lan", {"mp-lan-host", "mp-lan-join"}, true, {std::nullopt, host}},
        {"ip", {"mp-ip-host", "mp-ip-join"}, false, {std::nullopt, host}},
        {"classic", {"mp-classic-host", "mp-classic-join"}, true, {std::nullopt, host}},
        {"watched",
         {"mp-watched-host", "mp-watched-join", "mp-watch"},
         true,
         {std::nullopt, host, host}},
        {"three",
         {"mp-three-host", "mp-three-join", "mp-three-second"},
         true,
         {std::nullopt, host, joiner}},
        {"solo", {"mp-solo-host"}, true},
        {"mixed", {"mp-mixed-host", "mp-mixed-join"}, true, {std::nullopt, host}},
    };
    return all;
}

MatchNetwork::MatchNetwork(std::size_t runs) {
    const unsigned n = network_count++;
    const std::string base = fmt::format("kh{}m{}", ::getpid(), n);
    bridge_ = base + "br";
    // The value goes from 10 to 249 and starts over after 240 networks. The process id in the
    // names keeps the namespaces of different processes apart.
    subnet_ = 10 + n % 240;
    // The bridge sits in a namespace of its own, joined to each run's namespace by a veth pair, so
    // the machine's own interfaces aren't touched. The commands are chained with &&, so the first
    // failure stops the rest and leaves ready_ false.
    std::string commands = fmt::format(
        "ip netns add {0} && ip -n {0} link add br0 type bridge && ip -n {0} link set br0 up",
        bridge_);
    for (std::size_t k = 0; k < runs; ++k) {
        runs_.push_back(fmt::format("{}r{}", base, k));
        commands += fmt::format(
            " && ip netns add {1} && ip -n {0} link add v{2} type veth peer name eth0 netns {1}"
            " && ip -n {0} link set v{2} master br0 && ip -n {0} link set v{2} up"
            " && ip -n {1} addr add {3}/16 dev eth0 && ip -n {1} link set eth0 up"
            " && ip -n {1} link set lo up"
            // A way out for broadcasts to 255.255.255.255.
            " && ip -n {1} route add default dev eth0",
            bridge_, runs_.back(), k, address(k));
    }
    ready_ = shell(commands);
}

MatchNetwork::~MatchNetwork() {
    // This also cleans up after a setup that failed halfway; deleting a namespace that was never
    // made just fails, and the result is ignored.
    for (const std::string& ns : runs_) shell("ip netns del " + ns);
    shell("ip netns del " + bridge_);
}

std::string MatchNetwork::address(std::size_t k) const {
    return fmt::format("169.254.{}.{}", subnet_, k + 1);
}

namespace {

// The runs of a match as they go: started when what each waits for has come, reported when
// each has ended.
class Runs {
  public:
    Runs(const Match& match, const MatchOptions& options, const MatchNetwork* network)
        : match_(match), options_(options), network_(network), runs_(match.scenes.size()) {
        // Only runs that another one waits for write pictures, since a picture is how their
        // progress is seen. at() throws when a match names a run it doesn't have.
        for (const std::optional<StartAfter>& after : match.starts)
            if (after) runs_.at(after->run).pictures = true;
    }

    // Starts every run whose time has come; the error of one that cannot be started.
    std::string start_due() {
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            Run& run = runs_[k];
            if (run.started || !due(k)) continue;
            const std::string netns = network_ ? network_->run_namespace(k) : std::string();
            run.pid = start_run(match_.scenes[k], options_, netns, run.pictures);
            // Set even when the fork failed, so the run isn't tried again.
            run.started = true;
            if (run.pid < 0) {
                run.over = true;
                return fmt::format("{} could not be started", match_.scenes[k]);
            }
        }
        return {};
    }

    // Collects the runs that have ended; true when none is left running.
    bool collect() {
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            Run& run = runs_[k];
            if (!run.started || run.over) continue;
            int status = 0;
            // WNOHANG makes waitpid return 0 while the run is still going. Once it returns the
            // pid, the run's own writing is over and its files can be read.
            if (::waitpid(run.pid, &status, WNOHANG) != run.pid) continue;
            run.over = true;
            run.report = report_of(match_.scenes[k], options_);
            if (WIFEXITED(status)) run.report.status = WEXITSTATUS(status);
        }
        for (std::size_t k = 0; k < runs_.size(); ++k)
            if (!runs_[k].over && !(!runs_[k].started && hopeless(k))) return false;
        return true;
    }

    // Ends the runs still going by their pids and reports every run.
    std::vector<RunReport> finish() {
        std::vector<RunReport> reports;
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            Run& run = runs_[k];
            if (run.started && !run.over) {
                ::kill(run.pid, SIGKILL);
                ::waitpid(run.pid, nullptr, 0);
                run.report = report_of(match_.scenes[k], options_);
                run.report.ended_by_limit = true;
            } else if (!run.started) {
                run.report.scene = std::string(match_.scenes[k]);
                run.report.started = false;
            }
            reports.push_back(std::move(run.report));
        }
        return reports;
    }

  private:
    struct Run {
        pid_t pid = -1;
        bool pictures = false;
        bool started = false;
        bool over = false;
        RunReport report;
    };

    std::optional<StartAfter> after(std::size_t k) const {
        // starts may be shorter than scenes, as for the solo match; a run without an entry starts
        // at once.
        return k < match_.starts.size() ? match_.starts[k] : std::nullopt;
    }
    bool due(std::size_t k) const {
        const std::optional<StartAfter> wait = after(k);
        if (!wait) return true;
        return runs_.at(wait->run).started &&
               fs::exists(shot_picture(options_, match_.scenes[wait->run], wait->shot));
    }
    // A run that waits for one that has ended without its shot.
    bool hopeless(std::size_t k) const {
        // due() is asked again after the other run has ended, so a picture written just before the
        // end still counts. Only a direct wait is seen: in the three-player match, if the host
        // ends without its shot, the joiner is hopeless, but the second player waits for a joiner
        // that never ran and so isn't, and the time limit ends the match.
        const std::optional<StartAfter> wait = after(k);
        return wait && runs_.at(wait->run).over && !due(k);
    }

    const Match& match_;
    const MatchOptions& options_;
    const MatchNetwork* network_;
    std::vector<Run> runs_;
};

}  // namespace

MatchResult play_match(const Match& match, const MatchOptions& options) {
    MatchResult result;
    std::optional<MatchNetwork> network;
    if (match.local_network) {
        network.emplace(match.scenes.size());
        if (!network->ready()) {
            result.error = "the match's network namespaces could not be made";
            return result;
        }
    }
    std::error_code ignored;
    fs::create_directories(options.out, ignored);
    // Runs is handed the match, the options and a pointer to the network, and holds on to them, so
    // it is declared after them. finish() has ended the processes before the network's destructor
    // deletes their namespaces.
    Runs runs(match, options, network ? &*network : nullptr);
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    for (;;) {
        // A failed start doesn't stop the match: the other runs go on, and a later error replaces
        // this one.
        if (std::string error = runs.start_due(); !error.empty()) result.error = std::move(error);
        if (runs.collect()) break;
        // A run still waiting for a partner that never comes.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.runs = runs.finish();
    return result;
}

std::vector<std::string> shots_of(std::string_view prints) {
    std::vector<std::string> shots;
    for (const std::string_view line : lines_of(prints)) {
        if (!line.starts_with("shot\t")) continue;
        // Fields are split by tabs and the name is the third. With the fields shot, 12 and lobby,
        // the search from 5 finds the tab at 7, so the name starts at 8. Without a further tab it
        // goes to the end of the line.
        const std::size_t name = line.find('\t', 5) + 1;
        shots.emplace_back(line.substr(name, line.find('\t', name) - name));
    }
    return shots;
}

std::vector<CycleHash> cycles_of(std::string_view events) {
    std::vector<CycleHash> cycles;
    for (const std::string_view line : lines_of(events)) {
        if (!line.starts_with(kCycleLine)) continue;
        CycleHash c;
        const std::string_view rest = line.substr(kCycleLine.size());
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) continue;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + blank, c.cycle);
        const auto [hash_end, hash_error] =
            std::from_chars(rest.data() + blank + 1, rest.data() + rest.size(), c.hash, 16);
        // The hash is hexadecimal and has to reach the end of the line: "cycle 40 1f" gives cycle
        // 40 and hash 31, while text after the hash drops the line.
        if (error == std::errc{} && hash_error == std::errc{} &&
            hash_end == rest.data() + rest.size())
            cycles.push_back(c);
    }
    return cycles;
}

std::string describe(const RunReport& run) {
    if (!run.started)
        return fmt::format("{} was never started: what it waited for never came", run.scene);
    // The time limit is asked about first, because a run killed by it has no status and would
    // otherwise read as one that died of a signal.
    std::string how = run.ended_by_limit ? "ended at the time limit"
                      : run.status       ? fmt::format("exited with status {}", *run.status)
                                         : "died of a signal";
    return fmt::format("{} {}, last shot \"{}\"{}; its events log ends:\n{}", run.scene, how,
                       run.last_shot, run.ended_early ? ", the program ended before the scene" : "",
                       run.log_tail);
}

}  // namespace kh::testkit
