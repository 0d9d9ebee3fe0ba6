// The receive step of the network session: what the link delivered, applied to the session,
// the host's relays, and the take-over when the host is lost.
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/net/lockstep.h"

namespace kh::lockstep {

namespace {

using net::NetMessage;

constexpr std::size_t kMostWaitingPings = 32;
constexpr std::uint64_t kRejoinSeconds = 10;
constexpr char kPlaysAlone[] = "Nobody could take over from the host: you play on alone.";

bool is_host(const NetSession& s) { return s.local == s.host; }

bool is_player(const NetSession& s, std::uint8_t p) {
    return std::find(s.players.begin(), s.players.end(), p) != s.players.end();
}

// A drop turn from a message never lies behind what this machine has opened or taken from p:
// such a turn would never come, and everyone would wait for p for ever.
void set_drop_turn(NetSession& s, std::uint8_t p, std::uint32_t t) {
    if (!s.active.contains(p) || s.drop_turn.contains(p)) return;
    s.drop_turn[p] = std::max({t, s.turn, s.expected_from(p)});
}

// A reported hash is kept only for a turn whose input already came from that player.
bool keeps_hash(const NetSession& s, std::uint8_t p, std::uint32_t t) {
    return p != s.local && s.active.contains(p) && t < s.expected_from(p);
}

void on_turn(NetSession& s, const NetMessage::Turn& m) {
    if (s.accept_turn(m.player, m.turn, m.command) && is_host(s)) s.link->send_except(m.player, m);
}

void on_turn_hash(NetSession& s, const NetMessage::TurnHash& m) {
    if (!keeps_hash(s, m.player, m.turn)) return;
    s.hashes[{m.player, m.turn}] = m.hash;
    if (is_host(s)) s.link->send_except(m.player, m);
}

// Announcements count only from the host, and never from this machine itself.
bool from_host(const NetSession& s, std::uint8_t from) { return from == s.host && !is_host(s); }

void on_player_dropped(NetSession& s, const NetMessage::PlayerDropped& m, std::uint8_t from) {
    if (!from_host(s, from)) return;
    if (m.player == s.local)
        s.left = true;
    else
        set_drop_turn(s, m.player, m.turn);
}

void on_player_lost(NetSession& s, const NetMessage::PlayerLost& m, std::uint8_t from) {
    if (!from_host(s, from)) return;
    if (m.player == s.local) {
        s.left = true;
        return;
    }
    s.lost.insert(m.player);
    set_drop_turn(s, m.player, m.turn);
}

// The host takes a drop request only for a player it waits for itself at the turn it opens:
// an honest requester waits for that player too, since every input comes through the host.
void on_drop_request(NetSession& s, const NetMessage::DropRequest& m) {
    if (!is_host(s) || !s.opening) return;
    if (std::find(s.waiting_for.begin(), s.waiting_for.end(), m.player) == s.waiting_for.end())
        return;
    s.drop_player(m.player);
}

// On the host chat and pings belong to the connection they came over.
std::uint8_t speaker(const NetSession& s, std::uint8_t player, std::uint8_t from) {
    return is_host(s) ? from : player;
}

// On the host: counts one more chat line or ping of the player in the turn being opened;
// false once the player had its share of the turn, and the message is dropped.
bool within_share(NetSession& s, std::uint8_t who, std::uint8_t Relayed::*count,
                  std::uint8_t most) {
    if (!is_host(s)) return true;
    Relayed& relayed = s.relayed[who];
    if (relayed.turn != s.turn) relayed = {s.turn, 0, 0};
    if (relayed.*count >= most) return false;
    ++(relayed.*count);
    return true;
}

void on_chat(NetSession& s, const NetMessage::Chat& m, std::uint8_t from) {
    const std::uint8_t who = speaker(s, m.player, from);
    if (who == s.local || !is_player(s, who)) return;
    std::string text = net::clip_text(m.text);
    if (text.empty()) return;
    if (!within_share(s, who, &Relayed::chat, MAX_CHAT_PER_TURN)) return;
    if (is_host(s)) s.link->send_except(who, NetMessage::Chat{who, m.allies, text});
    s.chat_lines.push_back({s.player_name(who), std::move(text), m.allies, false, who});
}

void on_ping(NetSession& s, const NetMessage::Ping& m, std::uint8_t from) {
    const std::uint8_t who = speaker(s, m.player, from);
    if (who == s.local || !is_player(s, who) || (m.x | m.y) >= 256) return;
    if (!within_share(s, who, &Relayed::pings, MAX_PINGS_PER_TURN)) return;
    if (is_host(s)) s.link->send_except(who, NetMessage::Ping{who, m.x, m.y});
    if (s.pings.size() < kMostWaitingPings) s.pings.push_back({who, m.x, m.y});
}

void on_turn_resent(NetSession& s, const NetMessage::TurnResent& m, std::uint8_t from) {
    if (!is_host(s) || !s.accept_turn(m.player, m.turn, m.command)) return;
    s.link->send_except(from, NetMessage::Turn{m.player, m.turn, m.command});
}

// A resent hash fills a gap only: a stored one stays, so a resend cannot make others drop
// a player as out of step.
void on_hash_resent(NetSession& s, const NetMessage::TurnHashResent& m, std::uint8_t from) {
    if (!is_host(s) || !keeps_hash(s, m.player, m.turn)) return;
    if (!s.hashes.try_emplace({m.player, m.turn}, m.hash).second) return;
    s.link->send_except(from, NetMessage::TurnHash{m.player, m.turn, m.hash});
}

std::uint32_t mark_of(const net::SlotTurns& marks, std::uint8_t p) {
    const auto found =
        std::find_if(marks.begin(), marks.end(), [p](const auto& e) { return e.first == p; });
    return found == marks.end() ? 0 : found->second;
}

// A player rejoining this new host: its drops are taken, and it gets everything it lacks.
void on_rejoin(NetSession& s, const NetMessage::Rejoin& m, std::uint8_t from) {
    if (!is_host(s) || m.player != from) return;
    for (const auto& [p, t] : m.drops) {
        if (p == s.local) {
            s.left = true;
        } else if (s.active.contains(p) && !s.drop_turn.contains(p)) {
            set_drop_turn(s, p, t);
            s.link->send_all(NetMessage::PlayerDropped{p, s.drop_turn[p]});
        }
    }
    const std::uint8_t r = m.player;
    s.link->send_to(r, NetMessage::RejoinAccepted{s.local, s.marks()});
    for (const auto& [p, inputs] : s.turns) {
        if (p == r) continue;
        for (auto it = inputs.lower_bound(mark_of(m.marks, p)); it != inputs.end(); ++it)
            s.link->send_to(r, NetMessage::Turn{p, it->first, it->second});
    }
    for (const auto& [key, hash] : s.hashes)
        if (key.first != r) s.link->send_to(r, NetMessage::TurnHash{key.first, key.second, hash});
    for (const auto& [p, t] : s.drop_turn) {
        if (s.lost.contains(p))
            s.link->send_to(r, NetMessage::PlayerLost{p, t});
        else
            s.link->send_to(r, NetMessage::PlayerDropped{p, t});
    }
    if (s.host_since) s.rejoined[r] = m.marks;
}

void on_message(NetSession& s, const net::LinkEvent::Message& e) {
    const std::uint8_t from = e.from;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, NetMessage::Turn>)
                on_turn(s, m);
            else if constexpr (std::is_same_v<M, NetMessage::TurnHash>)
                on_turn_hash(s, m);
            else if constexpr (std::is_same_v<M, NetMessage::PlayerDropped>)
                on_player_dropped(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::DropRequest>)
                on_drop_request(s, m);
            else if constexpr (std::is_same_v<M, NetMessage::Chat>)
                on_chat(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::Ping>)
                on_ping(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::Rejoin>)
                on_rejoin(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::TurnResent>)
                on_turn_resent(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::TurnHashResent>)
                on_hash_resent(s, m, from);
            else if constexpr (std::is_same_v<M, NetMessage::PlayerLost>)
                on_player_lost(s, m, from);
        },
        e.msg.v);
}

// ---- Take-over

std::string now_host_text(const NetSession& s, std::uint8_t seat) {
    return s.player_name(seat) + " is now the host.";
}

// A joiner or observer whose host is gone: looks for a new host among the players left.
void on_host_lost(NetSession& s) {
    if (std::exchange(s.host_lost, true) || s.left || s.leaving) return;
    const std::uint8_t old_host = s.host;
    s.lost.insert(old_host);
    std::vector<std::uint8_t> candidates;
    for (const std::uint8_t p : s.active)
        if (p != old_host && !s.lost.contains(p)) candidates.push_back(p);
    net::SlotTurns drops(s.drop_turn.begin(), s.drop_turn.end());
    NetMessage rejoin = NetMessage::Rejoin{s.local, 0, s.turn, s.marks(), std::move(drops)};
    if (s.link->hand_over(std::move(candidates), std::move(rejoin))) return;
    s.lost.erase(old_host);
    s.drop_all_others();
    if (s.players.size() > 2) s.notices.emplace_back(kPlaysAlone);
}

void became_host(NetSession& s) {
    const std::uint8_t old_host = std::exchange(s.host, s.local);
    s.host_lost = false;
    s.rejoined.clear();
    s.host_since = s.clock();
    const bool others = std::any_of(s.active.begin(), s.active.end(), [&](std::uint8_t p) {
        return p != s.local && p != old_host && !s.lost.contains(p);
    });
    if (!others) return;
    s.pending_notice = now_host_text(s, s.local);
    s.notice_gate = old_host;
}

// Connected to the new host: it gets every turn and hash from its marks on.
void new_host(NetSession& s, const net::outcome::NewHost& o) {
    const std::uint8_t old_host = std::exchange(s.host, o.slot);
    s.host_lost = false;
    s.pending_notice = now_host_text(s, o.slot);
    s.notice_gate = old_host;
    for (const auto& [p, inputs] : s.turns)
        for (auto it = inputs.lower_bound(mark_of(o.marks, p)); it != inputs.end(); ++it)
            s.link->send_all(NetMessage::TurnResent{p, it->first, it->second});
    for (const auto& [key, hash] : s.hashes)
        s.link->send_all(NetMessage::TurnHashResent{key.first, key.second, hash});
}

void on_hand_over(NetSession& s, const net::HandOverOutcome& outcome) {
    if (std::holds_alternative<net::outcome::BecameHost>(outcome)) {
        became_host(s);
    } else if (const auto* found = std::get_if<net::outcome::NewHost>(&outcome)) {
        new_host(s, *found);
    } else {
        s.drop_all_others();
        s.notices.emplace_back(kPlaysAlone);
    }
}

std::uint64_t whole_seconds_since(clock::Duration since, clock::Duration now) {
    const auto ns = [](clock::Duration d) { return d.seconds * clock::kNanosPerSecond + d.nanos; };
    return ns(now) > ns(since) ? (ns(now) - ns(since)) / clock::kNanosPerSecond : 0;
}

bool has_departure(const NetSession& s, std::uint8_t p) {
    const auto inputs = s.turns.find(p);
    if (inputs == s.turns.end()) return false;
    return std::any_of(inputs->second.begin(), inputs->second.end(), [](const auto& e) {
        return e.second && std::holds_alternative<Command::DropPlayer>(e.second->v);
    });
}

bool accounted_for(const NetSession& s, std::uint8_t p) {
    return s.lost.contains(p) || s.drop_turn.contains(p) || has_departure(s, p) ||
           s.rejoined.contains(p);
}

// The new host declares lost whoever has not come back: at the highest turn anyone holds.
void rejoin_check(NetSession& s) {
    if (!s.host_since) return;
    const bool all_back = std::all_of(s.active.begin(), s.active.end(), [&](std::uint8_t p) {
        return p == s.local || accounted_for(s, p);
    });
    const bool timed_out = whole_seconds_since(*s.host_since, s.clock()) >= kRejoinSeconds;
    if (!all_back && !timed_out) return;
    const auto rejoined = std::exchange(s.rejoined, {});
    s.host_since.reset();
    for (const std::uint8_t ch : s.players) {
        if (ch == s.local || rejoined.contains(ch) || s.drop_turn.contains(ch)) continue;
        std::uint32_t t = s.expected_from(ch);
        for (const auto& [r, marks] : rejoined) t = std::max(t, mark_of(marks, ch));
        s.lost.insert(ch);
        s.drop_turn[ch] = t;
        s.link->send_all(NetMessage::PlayerLost{ch, t});
    }
    const bool player_back =
        std::any_of(rejoined.begin(), rejoined.end(), [](const auto& e) { return e.first < 8; });
    if (!all_back && !player_back) s.notices.emplace_back(kPlaysAlone);
}

}  // namespace

void receive(NetSession& s) {
    for (net::LinkEvent& event : s.link->receive()) {
        if (const auto* m = std::get_if<net::LinkEvent::Message>(&event.v)) {
            on_message(s, *m);
        } else if (const auto* lost = std::get_if<net::LinkEvent::PeerLost>(&event.v)) {
            if (is_host(s))
                s.drop_player(lost->slot);
            else if (lost->slot == s.host)
                on_host_lost(s);
        } else if (const auto* over = std::get_if<net::LinkEvent::HandOver>(&event.v)) {
            on_hand_over(s, over->outcome);
        }
    }
    rejoin_check(s);
}

}  // namespace kh::lockstep
