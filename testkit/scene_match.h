// Plays a network match: the two or three runs of the program, one scene each, with an
// output folder of their own. A guest's run is started once the run it meets has taken a
// given shot (the host's run its first shot in the lobby, where it listens), so that the
// runs meet in the same order every time. The local-network matches give each run a network
// namespace of its own, all joined by veth pairs to a bridge, so that no datagram leaves
// them; the direct-address match meets on 127.0.0.1. A run still waiting when the time is up
// is ended by its pid and reported with the last lines of its events log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kh::testkit {

// A run started once an earlier run of the match has taken one of its shots.
struct StartAfter {
    std::size_t run;  // its index in the match's scenes
    std::string_view shot;
};

struct Match {
    std::string_view name;
    std::vector<std::string_view> scenes;
    bool local_network = true;  // false: all runs on the machine's loopback
    // By scene, what its run waits for before it is started; none or missing: at once.
    std::vector<std::optional<StartAfter>> starts = {};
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

// The state hash a run noted for a game cycle.
struct CycleHash {
    std::uint32_t cycle = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const CycleHash&, const CycleHash&) = default;
};

struct RunReport {
    std::string scene;
    std::optional<int> status;  // the exit status; none when it was ended or died of a signal
    bool started = true;        // false: what it waited for never came
    bool ended_by_limit = false;
    std::vector<std::string> shots;  // of its fingerprint file, in order
    std::string last_shot;           // empty without any
    bool ended_early = false;        // its file says the program ended before the scene did
    std::vector<CycleHash> cycles;   // from its events log, in order
    std::string log_tail;            // the last lines of its events log but the cycle lines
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

// The names of the shot lines of a fingerprint file, in order.
std::vector<std::string> shots_of(std::string_view prints);
// The "cycle N HASH" lines of an events log, in order.
std::vector<CycleHash> cycles_of(std::string_view events);

// What a report says for a failed check: the run, how it ended, its log's last lines.
std::string describe(const RunReport& run);

}  // namespace kh::testkit
