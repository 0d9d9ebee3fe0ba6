#include "testkit/scene_match.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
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

std::string tail_of(const fs::path& path, std::size_t count) {
    const std::string text = file_text(path);
    const std::vector<std::string_view> lines = lines_of(text);
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += fmt::format("  {}\n", lines[i]);
    return tail;
}

// Each network gets a subnet of its own, so that two in one process never meet.
std::atomic<unsigned> network_count{0};

struct Started {
    pid_t pid = -1;
    std::string scene;
};

// Starts one run, inside the namespace when one is named; -1 when it cannot be started.
pid_t start_run(std::string_view scene, const MatchOptions& options, const std::string& netns) {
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
    const std::string netns_path = "/var/run/netns/" + netns;

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after a fork.
    if (!netns.empty()) {
        const int fd = ::open(netns_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    }
    const int out_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd >= 0) {
        ::dup2(out_fd, 1);
        ::dup2(out_fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

RunReport report_of(std::string_view scene, const MatchOptions& options) {
    const fs::path out = options.out / scene;
    RunReport r;
    r.scene = std::string(scene);
    const std::string prints = file_text(out / fmt::format("{}.txt", scene));
    r.last_shot = last_shot(prints);
    r.ended_early = prints.find("# the program ended before the scene did") != std::string::npos;
    r.log_tail = tail_of(out / fmt::format("{}-events.txt", scene), options.tail_lines);
    return r;
}

}  // namespace

const std::vector<Match>& matches() {
    static const std::vector<Match> all = {
        {"lan", {"mp-lan-host", "mp-lan-join"}, true},
        {"ip", {"mp-ip-host", "mp-ip-join"}, false},
        {"classic", {"mp-classic-host", "mp-classic-join"}, true},
        {"watched", {"mp-watched-host", "mp-watched-join", "mp-watch"}, true},
        {"three", {"mp-three-host", "mp-three-join", "mp-three-second"}, true},
        {"solo", {"mp-solo-host"}, true},
        {"mixed", {"mp-mixed-host", "mp-mixed-join"}, true},
    };
    return all;
}

MatchNetwork::MatchNetwork(std::size_t runs) {
    const unsigned n = network_count++;
    const std::string base = fmt::format("kh{}m{}", ::getpid(), n);
    bridge_ = base + "br";
    subnet_ = 10 + n % 240;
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
    for (const std::string& ns : runs_) shell("ip netns del " + ns);
    shell("ip netns del " + bridge_);
}

std::string MatchNetwork::address(std::size_t k) const {
    return fmt::format("169.254.{}.{}", subnet_, k + 1);
}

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
    std::vector<Started> runs;
    for (std::size_t k = 0; k < match.scenes.size(); ++k) {
        const std::string netns = network ? network->run_namespace(k) : std::string();
        const pid_t pid = start_run(match.scenes[k], options, netns);
        runs.push_back({pid, std::string(match.scenes[k])});
        if (pid < 0) result.error = fmt::format("{} could not be started", match.scenes[k]);
    }
    result.runs.resize(runs.size());
    std::vector<bool> over(runs.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    for (std::size_t left = runs.size(); left > 0;) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (over[k]) continue;
            int status = 0;
            if (runs[k].pid < 0 || ::waitpid(runs[k].pid, &status, WNOHANG) == runs[k].pid) {
                over[k] = true;
                --left;
                result.runs[k] = report_of(runs[k].scene, options);
                if (runs[k].pid >= 0 && WIFEXITED(status))
                    result.runs[k].status = WEXITSTATUS(status);
            }
        }
        if (left == 0) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // A run still waiting for a partner that never comes.
            for (std::size_t k = 0; k < runs.size(); ++k) {
                if (over[k]) continue;
                ::kill(runs[k].pid, SIGKILL);
                ::waitpid(runs[k].pid, nullptr, 0);
                result.runs[k] = report_of(runs[k].scene, options);
                result.runs[k].ended_by_limit = true;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result;
}

std::string last_shot(std::string_view prints) {
    std::string shot;
    for (const std::string_view line : lines_of(prints)) {
        if (!line.starts_with("shot\t")) continue;
        const std::size_t name = line.find('\t', 5) + 1;
        shot = std::string(line.substr(name, line.find('\t', name) - name));
    }
    return shot;
}

std::string describe(const RunReport& run) {
    std::string how = run.ended_by_limit ? "ended at the time limit"
                      : run.status       ? fmt::format("exited with status {}", *run.status)
                                         : "died of a signal";
    return fmt::format("{} {}, last shot \"{}\"{}; its events log ends:\n{}", run.scene, how,
                       run.last_shot, run.ended_early ? ", the program ended before the scene" : "",
                       run.log_tail);
}

}  // namespace kh::testkit
