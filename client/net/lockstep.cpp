#include "client/net/lockstep.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/result.h"

namespace kh::net {

std::string clip_text(std::string_view text) {
    constexpr std::size_t kMostCharacters = 99;
    std::string kept;
    for (const char c : text) {
        if (c < 32 || c > 126) continue;
        kept.push_back(c);
        if (kept.size() == kMostCharacters) break;
    }
    const std::size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

}  // namespace kh::net

namespace kh::lockstep {

namespace {

constexpr std::size_t kMostWaitingCommands = 25;
constexpr std::uint32_t kHashInterval = 100;
constexpr std::uint8_t kDepartureTeardown = 0;
constexpr std::uint8_t kDepartureLeft = 1;

std::uint64_t nanos(clock::Duration d) { return d.seconds * clock::kNanosPerSecond + d.nanos; }

// Whether more than `limit` has passed from `since` to `now`.
bool longer_than(clock::Duration since, clock::Duration now, clock::Duration limit) {
    return now > since && nanos(now) - nanos(since) > nanos(limit);
}

SessionClock monotonic_clock() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        return clock::Duration::from_nanos(static_cast<std::uint64_t>(std::max<long long>(ns, 0)));
    };
}

bool is_surrender_or_leave(const Command& command) {
    return std::holds_alternative<Command::Surrender>(command.v) ||
           std::holds_alternative<Command::Leave>(command.v);
}

}  // namespace

void turns_update(NetSession& session, std::optional<Command> input) {
    if (!session.plays()) return;
    const std::uint32_t t = session.next_local_turn++;
    session.turns[session.local][t] = input;
    session.outbox.push_back({input, t});
    session.link->send_all(net::NetMessage::Turn{session.local, t, std::move(input)});
}

// ---- Life

NetSession::NetSession(NetSessionSetup setup, std::unique_ptr<net::NetLink> net_link,
                       std::unique_ptr<replay::ReplayRecorder> game_recorder,
                       SessionClock session_clock)
    : players(std::move(setup.players)),
      names(std::move(setup.names)),
      extra_values(setup.extra_values),
      enhanced(setup.enhanced),
      local(setup.local),
      host(setup.host),
      turn_row(setup.turn_row),
      start_speed(setup.start_speed),
      recorder(std::move(game_recorder)),
      clock(std::move(session_clock)),
      link(std::move(net_link)),
      active(players.begin(), players.end()),
      speed(setup.start_speed),
      start_host(setup.host) {
    KH_VERIFY(link != nullptr);
}

std::unique_ptr<NetSession> NetSession::create(NetSessionSetup setup,
                                               std::unique_ptr<net::NetLink> link,
                                               std::unique_ptr<replay::ReplayRecorder> recorder) {
    return with_clock(std::move(setup), std::move(link), std::move(recorder), monotonic_clock());
}

std::unique_ptr<NetSession> NetSession::with_clock(NetSessionSetup setup,
                                                   std::unique_ptr<net::NetLink> link,
                                                   std::unique_ptr<replay::ReplayRecorder> recorder,
                                                   SessionClock clock) {
    std::unique_ptr<NetSession> session(
        new NetSession(std::move(setup), std::move(link), std::move(recorder), std::move(clock)));
    turns_update(*session, std::nullopt);
    turns_update(*session, std::nullopt);
    return session;
}

NetSession::~NetSession() {
    if (!leaving) {
        leaving = true;
        turns_update(*this, Command::DropPlayer{local, kDepartureTeardown});
    }
    link.reset();  // only once the departure is handed over
    recorder.reset();
}

bool NetSession::plays() const {
    return std::find(players.begin(), players.end(), local) != players.end();
}

bool NetSession::can_speak() const { return plays() && !left && !leaving; }

// ---- The host's drops and the turns received

void NetSession::drop_player(std::uint8_t p) {
    if (p == local || !active.contains(p) || drop_turn.contains(p)) return;
    const auto expected = next_expected.find(p);
    const std::uint32_t d = expected == next_expected.end() ? 0 : expected->second;
    drop_turn[p] = d;
    link->send_all(net::NetMessage::PlayerDropped{p, d});
}

bool NetSession::accept_turn(std::uint8_t p, std::uint32_t t, std::optional<Command> input) {
    if (p == local || !active.contains(p)) return false;
    const auto expected = next_expected.find(p);
    if (t != (expected == next_expected.end() ? 0 : expected->second)) return false;
    if (const auto dropped = drop_turn.find(p); dropped != drop_turn.end() && t >= dropped->second)
        return false;
    next_expected[p] = t + 1;
    turns[p][t] = std::move(input);
    return true;
}

// ---- Session

void NetSession::submit(Command command) {
    if (!can_speak() || outbox.size() > kMostWaitingCommands) return;
    turns_update(*this, std::move(command));
}

std::optional<Command> NetSession::submit_now(std::uint32_t cycle, Command command) {
    if (!plays() || !is_surrender_or_leave(command)) return std::nullopt;
    if (!std::exchange(leaving, true))
        turns_update(*this, Command::DropPlayer{local, kDepartureTeardown});
    if (recorder) recorder->record_commands(cycle, std::span(&command, 1));
    return command;
}

// Stands in for the lockstep step with its receive step: it waits for every other player.
std::optional<std::vector<Command>> NetSession::commands_for(std::uint32_t) {
    waiting_for.clear();
    for (const std::uint8_t p : active)
        if (p != local) waiting_for.push_back(p);
    if (!waiting_since) waiting_since = clock();
    return std::nullopt;
}

bool NetSession::hash_due(std::uint32_t cycle) const {
    return cycle == next_boundary || (cycle != 0 && cycle % kHashInterval == 0);
}

std::optional<game::OutOfSync> NetSession::report_hash(std::uint32_t cycle, std::uint64_t hash) {
    const bool opens_turn = cycle == next_boundary;
    if (opens_turn && !opening) own_hashes[turn] = hash;
    // A turn's own check is not a checkpoint of the recording.
    const bool checkpoint = !opens_turn || cycle % kHashInterval == 0;
    if (checkpoint && recorder) game::recording::keep_hash(*recorder, cycle, hash);
    return std::nullopt;
}

void NetSession::note_inexact(std::string_view reason) {
    if (recorder) recorder->add_note(reason);
}

std::optional<std::string> NetSession::save_recording() {
    return game::recording::save(recorder.get());
}

std::vector<std::string> NetSession::take_messages() {
    if (pending_notice && !active.contains(notice_gate)) {
        notices.push_back(std::move(*pending_notice));
        pending_notice.reset();
    }
    return std::exchange(notices, {});
}

game::HostSeat NetSession::host_seat() const {
    const bool plays_on = !host_lost && active.contains(host) && !lost.contains(host);
    return {plays_on, host};
}

std::optional<game::WaitInfo> NetSession::waiting() const {
    if (!waiting_since) return std::nullopt;
    game::WaitInfo info;
    for (const std::uint8_t p : waiting_for) info.names.push_back(player_name(p));
    const clock::Duration now = clock();
    info.over_2s = longer_than(*waiting_since, now, clock::Duration{2, 0});
    info.over_7s = longer_than(*waiting_since, now, clock::Duration{7, 0});
    return info;
}

std::vector<game::Departure> NetSession::take_notices() { return std::exchange(departures, {}); }

bool NetSession::take_backlog_reset() { return std::exchange(waited, false); }

std::optional<Command> NetSession::take_leave() {
    if (!std::exchange(left, false)) return std::nullopt;
    return Command::Surrender{local};
}

void NetSession::leave() {
    if (!waiting_since || left || !plays()) return;
    if (!std::exchange(leaving, true))
        turns_update(*this, Command::DropPlayer{local, kDepartureLeft});
    left = true;
}

// Stands in for dropping the players waited for, which the lockstep step completes.
void NetSession::drop_waited() {}

std::string NetSession::player_name(std::uint8_t seat) const {
    if (seat < names.size() && !names[seat].empty()) return names[seat];
    return game::default_player_name(seat);
}

void NetSession::send_chat(bool allies, std::string_view text) {
    std::string line = net::clip_text(text);
    if (line.empty() || !can_speak()) return;
    link->send_all(net::NetMessage::Chat{local, allies, line});
    chat_lines.push_back({player_name(local), std::move(line), allies, true, local});
}

void NetSession::send_ping(std::uint32_t x, std::uint32_t y) {
    if ((x | y) >= 256 || !can_speak()) return;
    const auto tile = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
    link->send_all(net::NetMessage::Ping{local, tile(x), tile(y)});
    pings.push_back({local, x, y});
}

std::vector<game::PingRecord> NetSession::take_pings() { return std::exchange(pings, {}); }

std::vector<game::ChatRecord> NetSession::take_chat() { return std::exchange(chat_lines, {}); }

}  // namespace kh::lockstep
