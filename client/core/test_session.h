// A scriptable session for the game step's tests: it answers from its fields and records
// the name of every call, in order.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/game/session.h"

namespace kh::core::testing {

// A test sets the fields, runs the code and then looks at the log and the recorded lists. Queries
// that do not call note, such as waiting, recording and keeps_hashes, leave no entry, so a test
// comparing the whole log must not expect them.
class FakeSession : public game::Session {
  public:
    // Borrowed, so it must outlive the session's last call. Other fakes can share it, which shows
    // the order of calls across them.
    std::vector<std::string>* log = nullptr;  // where the calls go; none: not recorded

    // Only a record: commands_for does not hand these back.
    std::vector<game::Command> submitted;
    // Each take_messages call hands over the front list.
    std::deque<std::vector<std::string>> messages;
    // The matching take_ method hands over the whole list and leaves it empty.
    std::vector<game::ChatRecord> chat;
    std::vector<game::PingRecord> pings;
    std::vector<game::Departure> departures;
    std::optional<game::Command> leave_command;
    // commands_for: an empty list every cycle unless waiting.
    bool wait = false;
    std::optional<game::WaitInfo> wait_info;  // what waiting() reports
    bool network = false;
    // Good for one call: take_backlog_reset reports it and sets it back to false.
    bool backlog_reset = false;
    bool onlooker = false;
    // Must not be 0: step_length divides by it, and an infinite length fails its check.
    std::uint32_t divisor = 1;
    // Must not be 0 when set, as hash_due takes the remainder by it. With 4, cycles 0, 4 and 8 are
    // due.
    std::optional<std::uint32_t> hash_every;  // cycles; none: never due
    bool keeps = true;                        // keeps_hashes
    // Stays set after a report, so each further report_hash returns it again and queues another
    // message.
    std::optional<game::OutOfSync> out_of_sync;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> hashes;
    std::vector<std::uint8_t> speeds;
    std::vector<std::pair<bool, std::string>> chat_sent;  // (to the allies, line)

    void submit(game::Command command) override {
        note("submit");
        submitted.push_back(std::move(command));
    }
    // The command comes straight back, whatever the cycle, and is not added to `submitted`.
    std::optional<game::Command> submit_now(std::uint32_t, game::Command command) override {
        note("submit_now");
        return command;
    }
    std::optional<std::vector<game::Command>> commands_for(std::uint32_t) override {
        note("commands_for");
        // No value means that the commands are not there yet; an empty list means that the cycle
        // can run without any.
        if (wait) return std::nullopt;
        return std::vector<game::Command>{};
    }
    bool hash_due(std::uint32_t cycle) const override {
        note("hash_due");
        return hash_every && cycle % *hash_every == 0;
    }
    std::optional<game::OutOfSync> report_hash(std::uint32_t cycle, std::uint64_t hash) override {
        note("report_hash");
        hashes.emplace_back(cycle, hash);
        if (!out_of_sync) return std::nullopt;
        // Queued at the back, so lists the test put in beforehand are handed over first.
        messages.push_back({"Replay stopped: " + game::message(*out_of_sync) + "."});
        return out_of_sync;
    }
    bool keeps_hashes() const override { return keeps; }
    void note_inexact(std::string_view) override { note("note_inexact"); }
    bool watching() const override {
        note("watching");
        return onlooker;
    }
    bool recording() const override { return false; }
    std::optional<std::string> save_recording() override { return std::nullopt; }
    // One list a call: with {"a"} and {"b"} queued, the first call gives "a", the second "b" and
    // the third nothing.
    std::vector<std::string> take_messages() override {
        note("take_messages");
        if (messages.empty()) return {};
        std::vector<std::string> front = std::move(messages.front());
        messages.pop_front();
        return front;
    }
    game::HostSeat host_seat() const override { return {}; }
    std::uint32_t speed_divisor() const override {
        note("speed_divisor");
        return divisor;
    }
    bool is_replay() const override { return false; }
    std::optional<std::uint32_t> start_cheats() const override { return std::nullopt; }
    std::optional<extras::ExtraValues> shared_extras() const override { return std::nullopt; }
    std::optional<world::Extras> recorded_extras() const override { return std::nullopt; }
    void note_speed(std::uint8_t speed) override {
        note("note_speed");
        speeds.push_back(speed);
    }
    std::optional<std::uint8_t> replay_speed() const override { return std::nullopt; }
    std::optional<game::WaitInfo> waiting() const override { return wait_info; }
    std::vector<game::Departure> take_notices() override {
        note("take_notices");
        // The exchange returns the list and empties the field in one step, so a second call
        // reports no departure twice.
        return std::exchange(departures, {});
    }
    bool take_backlog_reset() override {
        note("take_backlog_reset");
        return std::exchange(backlog_reset, false);
    }
    std::optional<game::Command> take_leave() override {
        note("take_leave");
        return std::exchange(leave_command, std::nullopt);
    }
    void leave() override { note("leave"); }
    void drop_waited() override { note("drop_waited"); }
    bool is_network() const override {
        note("is_network");
        return network;
    }
    std::string player_name(std::uint8_t seat) const override {
        note("player_name");
        return game::default_player_name(seat);
    }
    void send_chat(bool allies, std::string_view text) override {
        note("send_chat");
        // The view may not outlive the call, so the text is copied.
        chat_sent.emplace_back(allies, std::string(text));
    }
    // Only logged; nothing turns up in `pings`, which the test fills itself.
    void send_ping(std::uint32_t, std::uint32_t) override { note("send_ping"); }
    std::vector<game::PingRecord> take_pings() override {
        note("take_pings");
        return std::exchange(pings, {});
    }
    std::vector<game::ChatRecord> take_chat() override {
        note("take_chat");
        return std::exchange(chat, {});
    }

  private:
    // Const, so that const queries can log too: it changes the list behind the pointer, not the
    // session. Without a log it does nothing.
    void note(const char* call) const {
        if (log) log->push_back(call);
    }
};

}  // namespace kh::core::testing
