// Plays a network match: the two or three runs of the program, one scene each, started in
// any order with an output folder of their own. The local-network matches give each run a
// network namespace of its own, all joined by veth pairs to a bridge, so that no datagram
// leaves them; the direct-address match meets on 127.0.0.1. A run still waiting when the
// time is up is ended by its pid and reported with the last lines of its events log.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kh::testkit {

struct Match {
    std::string_view name;
    std::vector<std::string_view> scenes;  // in the order they are started
    bool local_network = true;             // false: all runs on the machine's loopback
};

// The seven matches.
const std::vector<Match>& matches();

// The network of a match: one namespace holding a bridge and one per run, each joined to
// the bridge by a veth pair and given the link-local address 169.254.N.(k + 1). Made and
// torn down by `ip`; needs the right to make namespaces.
class MatchNetwork {
  public:
    explicit MatchNetwork(std::size_t runs);
    ~MatchNetwork();
    MatchNetwork(const MatchNetwork&) = delete;
    MatchNetwork& operator=(const MatchNetwork&) = delete;

    bool ready() const { return ready_; }
    const std::string& run_namespace(std::size_t k) const { return runs_[k]; }
    std::string address(std::size_t k) const;

  private:
    std::string bridge_;
    unsigned subnet_ = 0;
    std::vector<std::string> runs_;
    bool ready_ = false;
};

struct RunReport {
    std::string scene;
    std::optional<int> status;  // the exit status; none when it was ended or died of a signal
    bool ended_by_limit = false;
    std::string last_shot;     // of its fingerprint file, empty without one
    bool ended_early = false;  // its file says the program ended before the scene did
    std::string log_tail;      // the last lines of its events log
};

struct MatchOptions {
    std::filesystem::path program;
    std::filesystem::path data_dir;  // with the imported game
    std::filesystem::path out;       // each run writes into out/<scene>
    std::chrono::milliseconds limit{120'000};
    std::size_t tail_lines = 8;
};

// Plays the match to its end or the time limit; an error text when its network cannot be
// made or a run cannot be started.
struct MatchResult {
    std::vector<RunReport> runs;
    std::string error;
};
MatchResult play_match(const Match& match, const MatchOptions& options);

// The name of the last shot line of a fingerprint file; empty without one.
std::string last_shot(std::string_view prints);

// What a report says for a failed check: the run, how it ended, its log's last lines.
std::string describe(const RunReport& run);

}  // namespace kh::testkit
