/*
 * Keeps the players of a network game in step by cutting it into numbered turns and applying a
 * turn only when the input of the active players is there. Local commands go through turns_update,
 * which numbers, queues and sends them; accept_turn stores those of others. step opens a turn,
 * waits while missing_for names anyone, then lets apply_turn move the commands to `due`. State
 * hashes are exchanged per turn, and a player whose hash differs is treated as departed. For a
 * given cycle, report_hash has to run before commands_for, or the turn's hash is neither sent nor
 * compared.
 */
#include "client/net/lockstep.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"
#include "client/core/speed.h"
#include "sim/setup.h"

namespace kh::net {

// Keeps printable ASCII only, so the bytes of other UTF-8 characters vanish. The 99 are counted
// before the outer blanks are trimmed: 10 blanks followed by 95 letters come out as 89 letters.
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

// submit refuses once the outbox holds more than this, so it can grow to 26 entries.
constexpr std::size_t kMostWaitingCommands = 25;
constexpr std::uint32_t kHashInterval = 100;
constexpr std::uint8_t kDepartureTeardown = 0;
constexpr std::uint8_t kDepartureLeft = 1;
constexpr std::uint8_t kDepartureDropped = 1;
// Serves two ends: how far ahead of the current turn input is accepted, and how long old inputs
// and others' hashes are kept.
constexpr std::uint32_t kTurnsKept = 256;
constexpr std::uint64_t kWaitNoticed = 200'000'000;  // ns: a longer wait resets the backlog

std::uint64_t nanos(clock::Duration d) { return d.seconds * clock::kNanosPerSecond + d.nanos; }

// Whether more than `limit` has passed from `since` to `now`.
bool longer_than(clock::Duration since, clock::Duration now, clock::Duration limit) {
    // Testing now > since first keeps the unsigned subtraction from wrapping. Exactly `limit` does
    // not count as longer.
    return now > since && nanos(now) - nanos(since) > nanos(limit);
}

SessionClock monotonic_clock() {
    // Times count from this moment, on a clock that changes to the system time do not move.
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        return clock::Duration::from_nanos(static_cast<std::uint64_t>(std::max<long long>(ns, 0)));
    };
}

// These two never take effect through a turn: apply_turn skips them, and submit_now hands them
// back to be applied at once.
bool is_surrender_or_leave(const Command& command) {
    return std::holds_alternative<Command::Surrender>(command.v) ||
           std::holds_alternative<Command::Leave>(command.v);
}

}  // namespace

void turns_update(NetSession& session, std::optional<Command> input) {
    if (!session.plays()) return;
    // Local turns are numbered without gaps, since the receiving side accepts only the next number
    // it expects. Input is moved only in the last statement, after the two copies are made.
    const std::uint32_t t = session.next_local_turn++;
    session.turns[session.local][t] = input;
    session.outbox.push_back({input, t});
    session.link->send_all(net::NetMessage::Turn{session.local, t, std::move(input)});
}

// The turn's length in time divided by the length of a cycle, rounded up and at least 1. With a
// base of 10 and a 33 ms tick, Enhanced gives (130 + 32) / 33 = 4 cycles. In Classic, a row of 30,
// 30 and 40 gives 600 / 100 = 6; there numerator and divisor are both three times their real size,
// which avoids a fraction.
std::uint32_t turn_cycles(std::uint8_t row, std::uint8_t speed, std::uint8_t enhanced) {
    const std::uint32_t base = TURN_CYCLES_BY_ROW[std::min<std::size_t>(row, 15)];
    // A cycle lasts tick_millis ms (Enhanced), or a third of its frame-time row (Classic).
    std::uint32_t numerator = base * 13;
    std::uint32_t cycle = sim::tick_millis(speed);
    if (enhanced != 1) {
        const auto& row_times =
            speed::CLASSIC_FRAME_TIMES[speed::CLASSIC_SPEED_ROW[std::min<std::uint8_t>(speed, 8)]];
        numerator = base * 60;
        cycle = row_times[0] + row_times[1] + row_times[2];
    }
    return std::max<std::uint32_t>(1, (numerator + cycle - 1) / cycle);
}

// ---- The step

namespace {

// Sends the hash of the turn's first cycle and keeps the next two local turns in flight.
void open_turn(NetSession& s) {
    // Stays set while the turn waits for others, so that step does not open it again and
    // report_hash does not replace the hash already sent.
    s.opening = true;
    const std::uint32_t t = s.turn;
    // Turn 2 is the first whose hash is sent. It is needed when turn 3 is applied, which is why
    // checks_hash starts there.
    if (const auto own = s.own_hashes.find(t); t > 1 && s.plays() && own != s.own_hashes.end()) {
        s.hashes[{s.local, t}] = own->second;
        s.link->send_all(net::NetMessage::TurnHash{s.local, t, own->second});
    }
    while (s.plays() && s.outbox.size() <= 1) turns_update(s, std::nullopt);
}

// Gives nullopt both for a turn without a command and for one that has not arrived; missing_for is
// what tells them apart, before a turn is applied.
std::optional<Command> stored_input(const NetSession& s, std::uint8_t p, std::uint32_t t) {
    const auto inputs = s.turns.find(p);
    if (inputs == s.turns.end()) return std::nullopt;
    const auto input = inputs->second.find(t);
    return input == inputs->second.end() ? std::nullopt : input->second;
}

bool is_drop(const std::optional<Command>& input) {
    return input && std::holds_alternative<Command::DropPlayer>(input->v);
}

// Player p's input at turn t, or its departure: at its drop turn, or when its state hash of
// the previous turn differs from ours.
std::optional<Command> input_of(const NetSession& s, std::uint8_t p, std::uint32_t t,
                                std::optional<Command>& local_input) {
    if (p == s.local) return std::move(local_input);
    if (const auto d = s.drop_turn.find(p); d != s.drop_turn.end() && d->second == t)
        return Command::DropPlayer{p, kDepartureDropped};
    std::optional<Command> input = stored_input(s, p, t);
    // A departure the player sent itself goes first and keeps its own reason. Without both hashes
    // there is nothing to compare, and the input stands.
    if (s.checks_hash(p, t) && !is_drop(input)) {
        const auto theirs = s.hashes.find({p, t - 1});
        const auto ours = s.own_hashes.find(t - 1);
        if (theirs != s.hashes.end() && ours != s.own_hashes.end() &&
            theirs->second != ours->second)
            return Command::DropPlayer{p, kDepartureDropped};
    }
    return input;
}

template <class Map>
void forget_below(Map& map, std::uint32_t bound) {
    while (!map.empty() && map.begin()->first < bound) map.erase(map.begin());
}

void forget_history(NetSession& s, std::uint32_t t) {
    // Stops at 0, as t - n would wrap in the first turns.
    const auto below = [t](std::uint32_t n) { return t > n ? t - n : 0; };
    // Turn t compares the hashes of turn t - 1, so older ones of our own are no longer needed.
    forget_below(s.own_hashes, below(2));
    // Keyed by (player, turn): each player's old hashes are one range at its front.
    const std::uint32_t oldest = below(kTurnsKept);
    for (auto it = s.hashes.begin(); it != s.hashes.end();) {
        const std::uint8_t p = it->first.first;
        it = s.hashes.erase(it, s.hashes.lower_bound({p, oldest}));
        it = s.hashes.lower_bound({static_cast<std::uint8_t>(p + 1), 0});
        // For player 255, p + 1 wraps to 0 and the walk would start over.
        if (p == 255) break;
    }
    for (auto& [p, inputs] : s.turns) forget_below(inputs, below(kTurnsKept));
}

// Applies turn `turn` once every input and hash it needs is in: its commands go to `due`.
void apply_turn(NetSession& s) {
    const std::uint32_t t = s.turn;
    std::optional<Command> local_input;
    if (s.plays()) {
        // One entry is queued per local turn and one taken per applied turn, so the front is the
        // input for turn t.
        KH_VERIFY_THAT(!s.outbox.empty(), "the queue was topped up");
        local_input = std::move(s.outbox.front().input);
        s.outbox.pop_front();
    }
    if (t == 0 && s.start_speed != 4)
        s.due.push_back(Command::SetSpeed{s.start_host, std::min<std::uint8_t>(s.start_speed, 8)});
    // Collected first and erased after the loop, because erasing from `active` while walking it
    // would invalidate the iteration.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> leaving;
    for (const std::uint8_t p : s.active) {
        std::optional<Command> input = input_of(s, p, t, local_input);
        // A command that names another player than its sender is ignored, so nobody can give
        // orders for someone else's seat.
        if (!input || is_surrender_or_leave(*input) || input->player() != p) continue;
        if (const auto* drop = std::get_if<Command::DropPlayer>(&input->v))
            leaving.emplace_back(p, drop->reason);
        s.due.push_back(std::move(*input));
    }
    for (const auto& [p, reason] : leaving) {
        s.active.erase(p);
        s.departures.push_back({s.player_name(p), reason, p});
    }
    forget_history(s, t);
}

std::uint32_t length_of_turn(const NetSession& s, std::uint32_t applied) {
    // A length of 0 leaves the boundary at the current cycle, so the loop in step goes straight on
    // to turn 1.
    if (applied == 0) return 0;  // turns 0 and 1 apply together
    return turn_cycles(s.turn_row, applied == 1 ? s.start_speed : s.speed, s.enhanced);
}

std::vector<Command> release_due(NetSession& s, std::uint32_t cycle) {
    // The wait is over. If it lasted more than 200 ms, `waited` stays set until take_backlog_reset
    // collects it.
    if (s.waiting_since) {
        const std::uint64_t now = nanos(s.clock()), since = nanos(*s.waiting_since);
        if (now > since && now - since > kWaitNoticed) s.waited = true;
        s.waiting_since.reset();
    }
    // May hold the commands of more than one turn: if turn 0 was applied and turn 1 had to wait,
    // those of turn 0 stayed here.
    std::vector<Command> due = std::exchange(s.due, {});
    if (s.recorder) s.recorder->record_commands(cycle, due);
    return due;
}

}  // namespace

std::optional<std::vector<Command>> step(NetSession& s, std::uint32_t cycle) {
    const net::HeldSends held(*s.link);
    // Messages are read before the check for missing input, so that what has already arrived does
    // not cause a wait.
    receive(s);
    while (cycle >= s.next_boundary) {
        if (!s.opening) open_turn(s);
        s.waiting_for = s.missing_for(s.turn);
        // nullopt means the cycle must not run yet and the call is to be repeated for it; an empty
        // vector means it runs without commands. waiting_since keeps the time of the first failed
        // attempt.
        if (!s.waiting_for.empty()) {
            if (!s.waiting_since) s.waiting_since = s.clock();
            return std::nullopt;
        }
        apply_turn(s);
        // Needs the number of the turn just applied, so it comes before the increment.
        s.next_boundary = cycle + length_of_turn(s, s.turn);
        ++s.turn;
        s.opening = false;
    }
    return release_due(s, cycle);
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
    // Sends go through the link without a null test, so a session must have one. The recorder may
    // be null, and commands are then not recorded.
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
    // Turns 0 and 1 go out empty at once, which gives the first two turns their input. The
    // earliest turn a submitted command can get is therefore 2.
    turns_update(*session, std::nullopt);
    turns_update(*session, std::nullopt);
    return session;
}

NetSession::~NetSession() {
    // `leaving` makes sure the departure goes out only once, whether through here, submit_now or
    // leave.
    if (!leaving) {
        leaving = true;
        turns_update(*this, Command::DropPlayer{local, kDepartureTeardown});
    }
    link.reset();  // only once the departure is handed over
    recorder.reset();
}

bool NetSession::plays() const {
    // Looks at the list of players and not at `active`, so the answer stays the same after our own
    // departure is applied.
    return std::find(players.begin(), players.end(), local) != players.end();
}

bool NetSession::can_speak() const { return plays() && !left && !leaving; }

// ---- The host's drops and the turns received

void NetSession::drop_player(std::uint8_t p) {
    if (p == local || !active.contains(p) || drop_turn.contains(p)) return;
    // The drop falls on the first turn not received from p, so input that did arrive still counts.
    // With turns 0 to 9 in hand, turn 10 becomes the departure, and the message tells the others
    // the same number.
    const std::uint32_t d = expected_from(p);
    drop_turn[p] = d;
    link->send_all(net::NetMessage::PlayerDropped{p, d});
}

bool NetSession::accept_turn(std::uint8_t p, std::uint32_t t, std::optional<Command> input) {
    if (p == local || !active.contains(p)) return false;
    // While we are active at turn 10, turn 265 is the last one accepted, which bounds what is
    // stored.
    if (active.contains(local) && t >= turn + kTurnsKept) return false;
    // Refuses repeats as well as gaps, so the stored turns of a player have no holes.
    if (t != expected_from(p)) return false;
    if (const auto dropped = drop_turn.find(p); dropped != drop_turn.end() && t >= dropped->second)
        return false;
    next_expected[p] = t + 1;
    turns[p][t] = std::move(input);
    return true;
}

// Gives the next turn number per seat, one past the last we hold, or 0 if nothing has come.
net::SlotTurns NetSession::marks() const {
    std::set<std::uint8_t> seats(players.begin(), players.end());
    for (const auto& [p, t] : next_expected) seats.insert(p);
    net::SlotTurns out;
    for (const std::uint8_t p : seats)
        out.emplace_back(p, p == local ? next_local_turn : expected_from(p));
    return out;
}

// Like drop_player for the whole table but without telling anyone. Turns already received are
// still played, after which nobody is waited for.
void NetSession::drop_all_others() {
    for (const std::uint8_t p : active)
        if (p != local && !drop_turn.contains(p)) drop_turn[p] = expected_from(p);
}

std::uint32_t NetSession::expected_from(std::uint8_t p) const {
    const auto expected = next_expected.find(p);
    return expected == next_expected.end() ? 0 : expected->second;
}

std::vector<std::uint8_t> NetSession::missing_for(std::uint32_t t) const {
    std::vector<std::uint8_t> missing;
    for (const std::uint8_t p : active) {
        if (p == local) continue;
        const auto dropped = drop_turn.find(p);
        if (dropped != drop_turn.end() && dropped->second == t) continue;
        const auto& inputs = turns.find(p);
        // The pointer separates a turn that has not arrived (null) from one that arrived without a
        // command; only the first is missing.
        const std::optional<Command>* input = nullptr;
        if (inputs != turns.end())
            if (const auto found = inputs->second.find(t); found != inputs->second.end())
                input = &found->second;
        // A player leaving on this turn is not held to its hash, or its departure could wait for a
        // message that never comes.
        const bool departs =
            input && *input && std::holds_alternative<Command::DropPlayer>((*input)->v);
        const bool owes_hash = checks_hash(p, t) && !departs && !hashes.contains({p, t - 1});
        if (!input || owes_hash) missing.push_back(p);
    }
    return missing;
}

bool NetSession::checks_hash(std::uint8_t p, std::uint32_t t) const {
    // Players who are lost or have a drop turn are exempt, as their hashes may never arrive and
    // the turn would hang.
    return t > 2 && plays() && !lost.contains(p) && !drop_turn.contains(p);
}

// ---- Session

void NetSession::submit(Command command) {
    // Beyond the limit the command is dropped without notice to the caller.
    if (!can_speak() || outbox.size() > kMostWaitingCommands) return;
    turns_update(*this, std::move(command));
}

std::optional<Command> NetSession::submit_now(std::uint32_t cycle, Command command) {
    if (!plays() || !is_surrender_or_leave(command)) return std::nullopt;
    // The others learn of it as a DropPlayer in our next turn, while the command itself returns to
    // the caller for use in this cycle. It never enters `due`, so it is recorded here.
    if (!std::exchange(leaving, true))
        turns_update(*this, Command::DropPlayer{local, kDepartureTeardown});
    if (recorder) recorder->record_commands(cycle, std::span(&command, 1));
    return command;
}

std::optional<std::vector<Command>> NetSession::commands_for(std::uint32_t cycle) {
    return step(*this, cycle);
}

bool NetSession::hash_due(std::uint32_t cycle) const {
    return cycle == next_boundary || (cycle != 0 && cycle % kHashInterval == 0);
}

std::optional<game::OutOfSync> NetSession::report_hash(std::uint32_t cycle, std::uint64_t hash) {
    // Relies on next_boundary still being this cycle; step moves it on once the turn is applied.
    const bool opens_turn = cycle == next_boundary;
    if (opens_turn && !opening) own_hashes[turn] = hash;
    // A turn's own check is not a checkpoint of the recording.
    const bool checkpoint = !opens_turn || cycle % kHashInterval == 0;
    if (checkpoint && recorder) game::recording::keep_hash(*recorder, cycle, hash);
    // A difference shows up in input_of as the other player's departure, so no error is returned
    // here.
    return std::nullopt;
}

void NetSession::note_inexact(std::string_view reason) {
    if (recorder) recorder->add_note(reason);
}

std::optional<std::string> NetSession::save_recording() {
    return game::recording::save(recorder.get());
}

std::vector<std::string> NetSession::take_messages() {
    // The notice is held back until the player in notice_gate has left `active`.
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
    // Handed out once. `leaving` remains set, so can_speak stays false afterwards.
    if (!std::exchange(left, false)) return std::nullopt;
    return Command::Surrender{local};
}

void NetSession::leave() {
    // Works only during a wait; submit_now covers leaving at other times.
    if (!waiting_since || left || !plays()) return;
    if (!std::exchange(leaving, true))
        turns_update(*this, Command::DropPlayer{local, kDepartureLeft});
    left = true;
}

void NetSession::drop_waited() {
    const std::optional<game::WaitInfo> info = waiting();
    if (!info || !info->over_7s || !plays()) return;
    // Reads and checks again, because waiting_for dates from the last step and a player whose turn
    // has just come in must not be dropped.
    receive(*this);
    for (const std::uint8_t p : missing_for(turn)) {
        // Only the host picks the drop turn, so that there is a single number for it; the others
        // just ask.
        if (local == host)
            drop_player(p);
        else
            link->send_all(net::NetMessage::DropRequest{p});
    }
}

std::string NetSession::player_name(std::uint8_t seat) const {
    if (seat < names.size() && !names[seat].empty()) return names[seat];
    return game::default_player_name(seat);
}

void NetSession::send_chat(bool allies, std::string_view text) {
    std::string line = net::clip_text(text);
    if (line.empty() || !can_speak()) return;
    link->send_all(net::NetMessage::Chat{local, allies, line});
    // Our own line is added here directly, using the same clipped text that was sent.
    chat_lines.push_back({player_name(local), std::move(line), allies, true, local});
}

void NetSession::send_ping(std::uint32_t x, std::uint32_t y) {
    // x | y reaches 256 exactly when one of them does: 255 and 1 give 255 and pass, 256 and 3 give
    // 259 and are refused. The casts to 16 bits then lose nothing.
    if ((x | y) >= 256 || !can_speak()) return;
    const auto tile = [](std::uint32_t v) { return static_cast<std::uint16_t>(v); };
    link->send_all(net::NetMessage::Ping{local, tile(x), tile(y)});
    pings.push_back({local, x, y});
}

std::vector<game::PingRecord> NetSession::take_pings() { return std::exchange(pings, {}); }

std::vector<game::ChatRecord> NetSession::take_chat() { return std::exchange(chat_lines, {}); }

}  // namespace kh::lockstep
