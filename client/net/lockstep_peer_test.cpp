// Network games whose machines are processes of their own (testkit's net_peer), so that one
// can die as a crash ends a program: its sockets closed by the system, nothing said.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/game/game_load.h"
#include "client/host/storage.h"
#include "testkit/game_data.h"
#include "testkit/network_game.h"
#include "testkit/temp_dir.h"

extern char** environ;

namespace kh::lockstep {
namespace {

using namespace std::chrono_literals;
using testkit::SeenDeparture;

std::filesystem::path net_peer() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "net_peer";
}

// A net_peer process with pipes to its standard input and from its standard output.
class PeerProcess {
  public:
    explicit PeerProcess(std::vector<std::string> args) {
        int in[2], out[2];
        KH_VERIFY(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string program = net_peer().string();
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        KH_VERIFY(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) ==
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~PeerProcess() {
        end_input();
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(output_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next line it prints, or none within ten seconds.
    std::optional<std::string> line() {
        std::string text;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limit) {
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(output_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return text;
            text.push_back(c);
        }
        return std::nullopt;
    }
    void end_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    bool exited() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    }
    int wait() {
        if (!status_) {
            int status = 0;
            KH_VERIFY(::waitpid(pid_, &status, 0) == pid_);
            status_ = status;
        }
        return *status_;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

// What a machine wrote when its game ended for it.
struct PeerReport {
    std::uint8_t seat = 0;
    std::map<std::uint32_t, std::string> hashes;  // by turn
    std::vector<SeenDeparture> departures;
    std::vector<std::string> messages;
    std::string last;  // "done", or "owed T" for one that killed itself

    static PeerReport read(const std::filesystem::path& path) {
        PeerReport r;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "seat") {
                int seat = 0;
                words >> seat;
                r.seat = static_cast<std::uint8_t>(seat);
            } else if (kind == "hash") {
                std::uint32_t turn = 0;
                words >> turn;
                words >> r.hashes[turn];
            } else if (kind == "departure") {
                int player = 0, reason = 0;
                std::uint32_t turn = 0;
                words >> player >> reason >> turn;
                r.departures.push_back(
                    {static_cast<std::uint8_t>(player), static_cast<std::uint8_t>(reason), turn});
            } else if (kind == "message") {
                r.messages.push_back(line.substr(8));
            } else {
                r.last = line;
            }
        }
        return r;
    }
};

// Three machines: the host and two joiners seated in the order they start; `dying` kills
// itself at tick 2,000.
class PeerGame {
  public:
    static constexpr std::uint32_t kTicks = 5000;

    explicit PeerGame(std::uint8_t dying) : dying_(dying) {
        const auto die = [&](std::uint8_t seat, std::vector<std::string> args) {
            if (seat == dying_) args.push_back("2000");
            return std::make_unique<PeerProcess>(std::move(args));
        };
        processes_.push_back(die(0, {"host", "3", "3", std::to_string(kTicks), out(0)}));
        const std::optional<std::string> port = processes_[0]->line();
        KH_VERIFY(port && port->starts_with("port "));
        for (std::uint8_t seat = 1; seat < 3; ++seat) {
            processes_.push_back(
                die(seat, {"join", port->substr(5), std::to_string(kTicks), out(seat)}));
            KH_VERIFY(processes_.back()->line() == "seat " + std::to_string(seat));
        }
    }

    // Waits until every machine wrote its report or died, then lets the others end.
    bool finish() {
        const auto limit = std::chrono::steady_clock::now() + 120s;
        for (std::uint8_t seat = 0; seat < processes_.size(); ++seat) {
            while (!std::filesystem::exists(out(seat)) && !processes_[seat]->exited()) {
                if (std::chrono::steady_clock::now() > limit) return false;
                std::this_thread::sleep_for(20ms);
            }
        }
        for (auto& p : processes_) p->end_input();
        return true;
    }
    int status(std::uint8_t seat) { return processes_[seat]->wait(); }
    PeerReport report(std::uint8_t seat) { return PeerReport::read(out(seat)); }

  private:
    std::string out(std::uint8_t seat) const {
        return (dir_ / ("peer-" + std::to_string(seat))).string();
    }

    testkit::TempDir dir_;
    std::uint8_t dying_ = 0;
    std::vector<std::unique_ptr<PeerProcess>> processes_;
};

// The killed machine ended by SIGKILL; the others played to the end, saw it leave at one
// turn and agree on every hash, the killed one's too up to its end.
std::pair<PeerReport, PeerReport> expect_survivors(PeerGame& game, std::uint8_t killed) {
    EXPECT_TRUE(WIFSIGNALED(game.status(killed)) && WTERMSIG(game.status(killed)) == SIGKILL);
    const PeerReport dead = game.report(killed);
    EXPECT_TRUE(dead.last.starts_with("owed ")) << dead.last;
    std::vector<PeerReport> alive;
    for (std::uint8_t seat = 0; seat < 3; ++seat) {
        if (seat == killed) continue;
        EXPECT_EQ(game.status(seat), 0) << "seat " << int{seat};
        alive.push_back(game.report(seat));
        EXPECT_EQ(alive.back().last, "done") << "seat " << int{seat};
    }
    EXPECT_EQ(alive[0].hashes, alive[1].hashes);
    EXPECT_GT(alive[0].hashes.size(), PeerGame::kTicks / 8);  // four cycles a turn at row 3
    for (const auto& [turn, hash] : dead.hashes) EXPECT_EQ(alive[0].hashes[turn], hash);
    EXPECT_EQ(alive[0].departures, alive[1].departures);
    return {alive[0], alive[1]};
}

TEST(LockstepPeers, AJoinerKilledIsDroppedAtTheTurnItOwedAndTheOthersPlayOnInStep) {
    PeerGame game(2);
    ASSERT_TRUE(game.finish());
    const auto [host, joiner] = expect_survivors(game, 2);
    const std::uint32_t owed = std::stoul(game.report(2).last.substr(5));
    EXPECT_EQ(host.departures, (std::vector<SeenDeparture>{{2, 1, owed}}));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(joiner.messages.empty());
}

TEST(LockstepPeers, TheHostKilledIsTakenOverOnceAndTheOthersPlayOnInStep) {
    PeerGame game(0);
    ASSERT_TRUE(game.finish());
    const auto [one, two] = expect_survivors(game, 0);
    // Lost at the highest turn anyone holds from it: the last it sent.
    const std::uint32_t owed = std::stoul(game.report(0).last.substr(5));
    EXPECT_EQ(one.departures, (std::vector<SeenDeparture>{{0, 1, owed}}));
    for (const PeerReport& r : {one, two})
        EXPECT_EQ(r.messages, std::vector<std::string>{"peer 1 is now the host."})
            << "seat " << int{r.seat};
}

// `--host` and `--join` as two processes on this machine: the host's map a file, the joiner's
// the received copy of it; they play 2,000 ticks with equal hashes at every turn.
TEST(LockstepPeers, TheCommandLineHostAndJoinPlayInStep) {
    constexpr std::uint32_t kTicks = 2000;
    testkit::TempDir dir;
    testkit::write_game_folder(dir / "game");
    const std::vector<std::uint8_t> map = testkit::game_map(64);
    dir.write("duel.pud", map);
    host::Folders joiner;
    joiner.received_maps = dir / "received-join";
    ASSERT_TRUE(
        storage::DiskStorage(joiner).save_received_map("duel.pud", game::map_hash(map), map));
    const std::string host_out = (dir / "host").string(), join_out = (dir / "join").string();
    PeerProcess hosting({"cli-host", dir.path().string(), std::to_string(kTicks), host_out});
    const std::optional<std::string> port = hosting.line();
    ASSERT_TRUE(port && port->starts_with("port ")) << port.value_or("no line");
    PeerProcess joining(
        {"cli-join", port->substr(5), dir.path().string(), std::to_string(kTicks), join_out});
    EXPECT_EQ(joining.line(), "seat 1");
    const auto limit = std::chrono::steady_clock::now() + 120s;
    for (const std::string& out : {host_out, join_out}) {
        while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < limit &&
               !hosting.exited() && !joining.exited())
            std::this_thread::sleep_for(20ms);
    }
    hosting.end_input();
    joining.end_input();
    EXPECT_EQ(hosting.wait(), 0);
    EXPECT_EQ(joining.wait(), 0);
    const PeerReport host = PeerReport::read(host_out), join = PeerReport::read(join_out);
    EXPECT_EQ(host.last, "done");
    EXPECT_EQ(join.last, "done");
    EXPECT_EQ(host.hashes, join.hashes);
    EXPECT_GT(host.hashes.size(), kTicks / 16);
    EXPECT_TRUE(host.departures.empty());
}

}  // namespace
}  // namespace kh::lockstep
