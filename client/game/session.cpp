/*
 * Feeds the game step its commands, either from the local player or from a recording, and names
 * and fills replay recordings. A local session queues submitted commands, hands the whole queue
 * over at the next cycle and copies commands and hashes to its recorder if it has one. A replay
 * session reads commands by cycle and checks this run's hashes against the recorded ones; a
 * mismatch ends playback for good. Its speed, pause, end and mismatch texts collect in one list
 * until the viewer takes them.
 */
#include "client/game/session.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace kh::game {

namespace {

constexpr std::array<std::uint32_t, 4> kReplaySpeedFactors = {1, 2, 4, 8};
constexpr std::uint8_t kFastestReplaySpeed = 3;

std::uint32_t replay_factor(std::uint8_t speed) {
    // An index past the table is held at its last entry, so speed 2 gives 4 and speed 9 gives 8.
    return kReplaySpeedFactors[std::min(speed, kFastestReplaySpeed)];
}

std::string inexact_notice(const std::vector<std::string>& notes) {
    return fmt::format("This recording may not replay exactly: {}.", fmt::join(notes, "; "));
}

bool stem_keeps(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::string_view without_suffix(std::string_view text, std::string_view suffix) {
    if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
    return text;
}

// One "_" per character that is kept out: the bytes that continue a multi-byte UTF-8
// character add none.
std::string file_stem(std::string_view map_path) {
    const std::size_t slash = map_path.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? map_path : map_path.substr(slash + 1);
    // The order matters: "a.PUD.pud" loses both endings, but "a.pud.PUD" loses only the last and
    // becomes "a_pud".
    name = without_suffix(without_suffix(name, ".pud"), ".PUD");
    std::string stem;
    bool in_wide_char = false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // "é" is the bytes C3 A9: C3 writes "_" and A9 is skipped here. A continuation byte
        // straight after an ASCII character still gets its own "_".
        if (byte >= 0x80 && in_wide_char && is_continuation(byte)) continue;
        in_wide_char = byte >= 0x80;
        stem.push_back(stem_keeps(c) ? c : '_');
    }
    return stem;
}

}  // namespace

// Hashes are padded with zeros to 16 hex digits, so 255 shows as 00000000000000ff.
std::string message(const OutOfSync& out_of_sync) {
    return fmt::format(
        "the replay went out of sync at cycle {}: the recording has state hash {:016x}, this "
        "run has {:016x}",
        out_of_sync.cycle, out_of_sync.recorded, out_of_sync.actual);
}

std::string default_player_name(std::uint8_t seat) { return fmt::format("Player {}", seat + 1); }

// ---- The recording side

namespace recording {

void keep_hash(replay::ReplayRecorder& recorder, std::uint32_t cycle, std::uint64_t hash) {
    recorder.record_hash(cycle, hash);
    // Local games ask for a hash every 100 cycles, so every tenth one also writes the file.
    if (cycle % 1000 == 0) recorder.write_file();
}

std::optional<std::string> save(replay::ReplayRecorder* recorder) {
    // No recorder and a failed write give the same empty answer.
    if (recorder == nullptr || !recorder->save_now()) return std::nullopt;
    return recorder->name();
}

}  // namespace recording

std::string replay_file_name(std::uint8_t seat, std::string_view map_path, std::uint64_t time) {
    // Seat 0, "maps/Big Map.pud" and time 1000 give "p1-Big_Map-1000.khrep".
    return fmt::format("p{}-{}-{}.khrep", seat + 1, file_stem(map_path), time);
}

std::unique_ptr<replay::ReplayRecorder> start_recording(RecordingStart start,
                                                        std::shared_ptr<replay::ReplayStore> store,
                                                        std::uint64_t now_unix, bool writing) {
    // The name has to be built first, because start.map is moved away in the next statement.
    std::string name = replay_file_name(start.local_seat, start.map, now_unix);
    replay::Replay record = replay::Replay::create(
        std::move(start.map), start.map_hash, start.seed, std::move(start.spec),
        std::move(start.setup), start.rules, start.cheat_flags, start.local_seat);
    record = replay::Replay::with_data_identity(std::move(record), std::move(start.data));
    return std::make_unique<replay::ReplayRecorder>(std::move(record), std::move(name),
                                                    std::move(store), writing);
}

// ---- LocalSession

void LocalSession::submit(Command command) { pending.push_back(std::move(command)); }

std::optional<Command> LocalSession::submit_now(std::uint32_t cycle, Command command) {
    // This command skips the pending queue, so it must be recorded here or playback would lack it.
    if (recorder) recorder->record_commands(cycle, std::span(&command, 1));
    return command;
}

std::optional<std::vector<Command>> LocalSession::commands_for(std::uint32_t cycle) {
    // The exchange leaves the queue empty, so no command is handed out twice.
    std::vector<Command> commands = std::exchange(pending, {});
    // An empty list is recorded too: it carries the recording's cycle count on.
    if (recorder) recorder->record_commands(cycle, commands);
    return commands;
}

// Cycle 0 is ruled out explicitly, since 0 % 100 is also 0; the first hash is due at 100.
bool LocalSession::hash_due(std::uint32_t cycle) const { return cycle != 0 && cycle % 100 == 0; }

std::optional<OutOfSync> LocalSession::report_hash(std::uint32_t cycle, std::uint64_t hash) {
    if (recorder) recording::keep_hash(*recorder, cycle, hash);
    // A local game has no earlier run to compare with, so it never reports a mismatch.
    return std::nullopt;
}

void LocalSession::note_inexact(std::string_view reason) {
    if (recorder) recorder->add_note(reason);
}

std::optional<std::string> LocalSession::save_recording() {
    return recording::save(recorder.get());
}

// ---- ReplaySession

ReplaySession::ReplaySession(replay::Replay played) : replay(std::move(played)) {
    if (!replay.notes.empty()) messages.push_back(inexact_notice(replay.notes));
}

void ReplaySession::submit(Command command) {
    if (const auto* set = std::get_if<Command::SetSpeed>(&command.v)) {
        speed = std::min(set->speed, kFastestReplaySpeed);
        messages.push_back(fmt::format("Replay speed x{}.", replay_factor(speed)));
    } else if (std::holds_alternative<Command::Pause>(command.v)) {
        // Each pause command flips the state, so the same command also resumes.
        paused = !paused;
        messages.emplace_back(paused ? "Replay paused." : "Replay resumed.");
    }
}

std::optional<std::vector<Command>> ReplaySession::commands_for(std::uint32_t cycle) {
    // An empty optional holds the world still, unlike an empty list, which lets it step without
    // commands.
    if (out_of_sync || paused) return std::nullopt;
    // The count is an exclusive bound: a recording of 500 cycles plays 0 to 499 and ends at 500.
    if (cycle < replay.cycles) {
        const std::span<const Command> recorded = replay.commands_at(cycle);
        return std::vector<Command>(recorded.begin(), recorded.end());
    }
    // The step may keep asking after the end, and the flag keeps the message from being queued
    // again.
    if (!end_reported) {
        end_reported = true;
        messages.emplace_back("End of replay.");
    }
    return std::nullopt;
}

bool ReplaySession::hash_due(std::uint32_t cycle) const {
    return replay.hash_at(cycle).has_value();
}

std::optional<OutOfSync> ReplaySession::report_hash(std::uint32_t cycle, std::uint64_t hash) {
    const std::optional<std::uint64_t> recorded = replay.hash_at(cycle);
    // A cycle without a recorded hash proves nothing either way and counts as no mismatch.
    if (!recorded || *recorded == hash) return std::nullopt;
    // Setting this member is what makes commands_for refuse every later cycle.
    out_of_sync = OutOfSync{cycle, *recorded, hash};
    messages.push_back(fmt::format("Replay stopped: {}.", message(*out_of_sync)));
    return out_of_sync;
}

std::vector<std::string> ReplaySession::take_messages() { return std::exchange(messages, {}); }

std::uint32_t ReplaySession::speed_divisor() const { return replay_factor(speed); }

std::optional<extras::ExtraValues> ReplaySession::shared_extras() const {
    // Playback takes the default shared values, so the viewer's own settings don't apply there.
    return extras::defaults();
}

}  // namespace kh::game
