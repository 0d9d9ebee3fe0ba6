/*
 * Runs the host's side of a game lobby, from the first connection to the handover to the running
 * game. Each pump() takes new connections, then handshake reports from worker threads through
 * results_, then the joined connections' messages through incoming_, and sends state_ out once if
 * one of these changed it. A joiner passes from handshakes_ to pending_, where it holds a place,
 * and on its Ready to joined_. Host changes to state_ are broadcast at once, outside that step.
 * start_from_lobby() consumes the room, maps lobby slots to game seats with the kh::room helpers,
 * and gives connections and incoming_ to a HostNetLink.
 */
#include "client/net/room.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "client/core/extras.h"
#include "client/frontend/lobby_extras.h"

namespace kh::net {

namespace {

constexpr std::string_view kNoObserverPlace = "This game has no place for an observer.";
constexpr std::string_view kCantSendMap = "The game creator can't send this map.";
constexpr std::string_view kMapSentAlready = "The map was already sent to you.";
constexpr std::string_view kMapTooBig = "The map is too big to send.";
// Counts slot 0, the host's own, so joiners get slots 1 to 7. Observers are numbered from 8 on and
// have no entry in state_.slots.
constexpr std::size_t kJoinerSlots = 8;

// The lowest bit of the enumerator's value says whether a slot takes a seat in the game.
// Renumbering SlotKind would therefore change who is counted and seated.
bool taken(SlotKind kind) { return (static_cast<std::uint8_t>(kind) & 1) != 0; }

// Race 2 stands for a random race, which assign_seats() draws at the start.
LobbySlot empty_slot(SlotKind kind) { return {kind, {}, 2, false, {}, false}; }

// Joins several lambdas into one visitor for std::visit. A variant alternative that no lambda
// accepts fails to compile, so a new report kind can't be dropped unnoticed.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string_view name(StartProblem problem) {
    switch (problem) {
        case StartProblem::NoMap:
            return "NoMap";
        case StartProblem::Alone:
            return "Alone";
        case StartProblem::TooMany:
            return "TooMany";
        case StartProblem::NotReady:
            return "NotReady";
        case StartProblem::MissingMap:
            return "MissingMap";
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new enumerator lacks its text.
    return "Unknown";
}

std::string start_error_text(StartProblem problem) {
    return "the game can't start yet: " + std::string(name(problem));
}

// ---- Set-up

Room::Room(Socket listener, GameIdentity identity, RoomTexts texts, LobbyState state)
    : Room(std::move(listener), std::move(identity), std::move(texts), std::move(state),
           make_channel<HandshakeReport>(), make_channel<Incoming>()) {}

// Takes each channel as a pair so that its two ends can be split over two members: the sending end
// is handed to worker threads, the receiving end is drained by pump().
Room::Room(Socket listener, GameIdentity identity, RoomTexts texts, LobbyState state,
           Channel<HandshakeReport> results, Channel<Incoming> incoming)
    : listener_(std::move(listener)),
      results_in_(std::move(results.first)),
      results_(std::move(results.second)),
      incoming_in_(std::move(incoming.first)),
      incoming_(std::move(incoming.second)),
      identity_(std::move(identity)),
      texts_(std::move(texts)),
      state_(std::move(state)) {
    // Fixes the slot count whatever the caller passed in, so indexing slots 0 to 7 is valid in the
    // other methods.
    state_.slots.resize(kJoinerSlots);
    state_.observer_places = std::min(state_.observer_places, MAX_OBSERVER_PLACES);
}

IoResult<Room> Room::create(Socket listener, GameIdentity identity, RoomTexts texts,
                            LobbyState state) {
    // accept_joiners() runs inside the lobby's step, so accept() has to return at once when nobody
    // is waiting.
    KH_TRY(listener.set_blocking(false));
    return Room(std::move(listener), std::move(identity), std::move(texts), std::move(state));
}

// ---- The step

bool Room::pump() {
    // Only changes made during this step are reported. A change that admit() made since the last
    // step is cleared here, and admit() has already broadcast it.
    changed_ = false;
    accept_joiners();
    take_reports();
    take_waiting(incoming_, [&](Incoming item) { on_item(std::move(item)); });
    // However many changes came in, the joiners get the lobby once, as it now stands.
    if (broadcast_due_) broadcast_lobby();
    return changed_;
}

// Only marks the lobby as changed. Several joiner messages in one step thus cost one broadcast,
// which pump() sends at its end.
void Room::lobby_changed() {
    changed_ = true;
    broadcast_due_ = true;
}

namespace {

// The port is zeroed because each connection from one machine has its own, and they must compare
// equal to be counted together. Connections whose address can't be read give nullopt, which
// compares equal too, so they share one allowance.
std::optional<SocketAddress> joiner_address(const Socket& socket) {
    auto peer = socket.peer_address();
    return peer ? std::optional(peer->with_port(0)) : std::nullopt;
}

}  // namespace

// Applies two limits, the total and the number for one address. The hello and the ready stage both
// count, as on_hello() enters the connection again for its second stage.
bool Room::handshake_has_room(const JoinerAddress& from) const {
    if (handshakes_.size() >= MAX_HANDSHAKES) return false;
    const auto same =
        std::ranges::count_if(handshakes_, [&](const auto& h) { return h.second == from; });
    return static_cast<std::size_t>(same) < MAX_HANDSHAKES_PER_ADDRESS;
}

void Room::accept_joiners() {
    // A stream of connections cannot hold the lobby's frame either: the rest wait for the
    // next step in the listener's backlog.
    for (std::size_t accepted_now = 0; accepted_now < MAX_HANDSHAKES; ++accepted_now) {
        auto accepted = listener_.accept();
        // Ends the round on an error as well as when nobody is waiting; the next step tries again.
        if (!accepted || !*accepted) return;
        Socket socket = std::move(**accepted);
        // Numbers are used up even by connections that are turned away, and admit() draws from the
        // same counter. A number therefore names one connection through handshakes_, pending_ and
        // joined_, and a late report can't be taken for another joiner's.
        const ConnectionNumber number = next_number_++;
        const JoinerAddress from = joiner_address(socket);
        // Idle or trickling connections hold a handshake for its time-out at most, and one
        // address holds only a few, so that they cannot keep the real joiners out.
        if (!handshake_has_room(from)) {
            tcp::turn_away(std::move(socket), std::string(kTooManyJoining));
            continue;
        }
        // Recorded only when the thread has started, since only a report from that thread takes
        // the entry out again. The report can't overtake the entry: it waits in the channel until
        // take_reports() runs.
        if (tcp::spawn_hello_thread(results_in_, std::move(socket), number, identity_.protocol)) {
            handshakes_.emplace(number, from);
        }
    }
}

void Room::take_reports() {
    while (auto report = results_.try_recv()) {
        // Both report types are variants whose alternatives carry a number, so two nested visits
        // reach it before the kind of report is known.
        const ConnectionNumber number = std::visit(
            [](const auto& r) { return std::visit([](const auto& x) { return x.number; }, r); },
            *report);
        JoinerAddress from;
        // A report ends its stage whatever the outcome, so the entry goes first and frees its
        // share of the limits. The address is kept because on_hello() needs it to enter the ready
        // stage.
        if (auto ended = handshakes_.extract(number)) from = std::move(ended.mapped());
        std::visit(Overloaded{
                       [&](HelloResult& hello) {
                           std::visit(
                               Overloaded{[&](HelloReceived& r) { on_hello(std::move(r), from); },
                                          [&](HandshakeFailed& f) { on_failed(f.number); }},
                               hello);
                       },
                       [&](ReadyResult& ready) {
                           std::visit(Overloaded{[&](ReadyReceived& r) { on_ready(std::move(r)); },
                                                 [&](HandshakeFailed& f) { on_failed(f.number); }},
                                      ready);
                       },
                   },
                   *report);
    }
}

// ---- The handshake

void Room::refuse(Socket& socket, const std::string& reason) {
    (void)tcp::write_message(socket, NetMessage::Refuse{reason});
}

// Finds a free place without reserving it; on_hello() reserves it by adding to pending_. Pending
// joiners count as holding theirs, or two could be promised the same slot before either is ready.
// The number stays 0 until the caller sets it.
std::optional<PendingJoiner> Room::place(bool watch) const {
    if (watch) {
        // With one observer joined and one pending, k is 2: a third gets slot 10 and the label
        // "Observer 3", provided observer_places is at least 3.
        const auto k = std::ranges::count_if(joined_, &JoinedConnection::observer) +
                       std::ranges::count_if(pending_, [](const PendingJoiner& p) {
                           return p.kind == JoinerKind::Observer;
                       });
        if (k >= state_.observer_places) return std::nullopt;
        return PendingJoiner{JoinerKind::Observer, static_cast<std::uint8_t>(8 + k),
                             "Observer " + std::to_string(k + 1), 0};
    }
    // Starts at 1 because slot 0 is the host's. Labels count from one, so slot 1 is offered as
    // "Player 2".
    for (std::uint8_t i = 1; i < kJoinerSlots; ++i) {
        const bool held = std::ranges::any_of(pending_, [&](const PendingJoiner& p) {
            return p.kind == JoinerKind::Player && p.slot == i;
        });
        if (state_.slots[i].kind == SlotKind::Available && !held) {
            return PendingJoiner{JoinerKind::Player, i, "Player " + std::to_string(i + 1), 0};
        }
    }
    return std::nullopt;
}

// Looks where each group keeps its name: seated players and the host in their slots, observers in
// joined_, and those still to send Ready in pending_. Letter case is ignored, so "Anna" and "ANNA"
// clash.
bool Room::name_taken(std::string_view name) const {
    const auto same = [&](std::string_view other) {
        return ascii::equal_ignoring_case(name, other);
    };
    return std::ranges::any_of(
               state_.slots,
               [&](const LobbySlot& s) { return s.kind == SlotKind::Person && same(s.name); }) ||
           std::ranges::any_of(
               joined_, [&](const JoinedConnection& j) { return j.observer && same(j.name); }) ||
           std::ranges::any_of(pending_, [&](const PendingJoiner& p) { return same(p.name); });
}

namespace {

// The game as the lobby stands: its taken slots are the seats, and the joiner, who takes its
// own only with its Ready, is told the slot it was placed in.
GameSetup welcome_setup(const LobbyState& state, std::uint8_t slot) {
    // Seed 0 is only a placeholder, so random races drawn here can differ from those in the final
    // Begin. local_slot holds a lobby slot at this point, not a seat number as in Begin.
    GameSetup setup = room::assign_seats(state, 0).setup;
    setup.seats.local_slot = slot;
    return setup;
}

}  // namespace

// Checks identity, then place, then name, and reserves nothing until the Welcome is written and
// the ready thread runs. A return before that leaves no trace in pending_, and the place stays
// free for the next joiner.
void Room::on_hello(HelloReceived hello, const JoinerAddress& from) {
    if (auto mismatch = room::compare_identity(identity_, hello.identity)) {
        return refuse(hello.socket, *mismatch);
    }
    std::optional<PendingJoiner> placed = place(hello.watch);
    if (!placed) {
        return refuse(hello.socket, hello.watch ? std::string(kNoObserverPlace) : texts_.full);
    }
    // The label from place() is the fallback name, so the duplicate check must follow this line to
    // test the name that will really be used.
    placed->name = room::joiner_name(hello.name, placed->name);
    if (name_taken(placed->name)) return refuse(hello.socket, texts_.duplicate);
    placed->number = hello.number;
    const NetMessage welcome =
        NetMessage::Welcome{placed->slot, welcome_setup(state_, placed->slot)};
    if (!tcp::write_message(hello.socket, welcome)) return;
    if (!tcp::spawn_ready_thread(results_in_, std::move(hello.socket), hello.number)) return;
    // Enters the connection again under the same number and address, as take_reports() removed it
    // with the hello report.
    handshakes_.emplace(hello.number, from);
    pending_.push_back(std::move(*placed));
}

// Turns a reservation into a seat. The slot isn't checked again: pending_ kept it from other
// joiners, and set_slot_kind() and set_observer_places() drop the reservations they overrule.
void Room::on_ready(ReadyReceived ready) {
    const auto at = std::ranges::find(pending_, ready.number, &PendingJoiner::number);
    // Removed meanwhile: the socket closes with the report.
    if (at == pending_.end()) return;
    PendingJoiner joiner = std::move(*at);
    pending_.erase(at);
    // Messages from the new threads wait in incoming_ until pump() drains it, by which time
    // seat_joined() has added the connection. If the threads don't start, the reservation is
    // already gone and the slot is free again.
    auto connection =
        tcp::spawn_connection_threads(std::move(ready.socket), ready.number, incoming_in_);
    if (!connection) return;
    seat_joined({joiner.kind == JoinerKind::Observer, joiner.slot, std::move(*connection),
                 std::move(joiner.name), joiner.number, false, 0});
}

// Serves both stages. A failed hello has no entry in pending_, so nothing happens; a failed ready
// gives its reserved place back.
void Room::on_failed(ConnectionNumber number) {
    std::erase_if(pending_, [&](const PendingJoiner& p) { return p.number == number; });
}

void Room::seat_joined(JoinedConnection joined) {
    const bool observer = joined.observer;
    const std::uint8_t slot = joined.slot;
    // Built before joined is moved from, as it copies the name. Under Enhanced rules the player
    // counts as ready from the start.
    LobbySlot person{SlotKind::Person, joined.name, 2, state_.enhanced, {}, false};
    joined_.push_back(std::move(joined));
    if (observer) {
        refresh_observers();
    } else {
        state_.slots[slot] = std::move(person);
    }
    lobby_changed();
}

// Seats a connection that is already running, without hello or Ready, but under the same rules for
// places and names. On nullopt the connection is destroyed with the parameter. It broadcasts
// itself because it may be called outside pump().
std::optional<ConnectionNumber> Room::admit(JoinerKind kind, std::string name,
                                            Connection connection) {
    std::optional<PendingJoiner> placed = place(kind == JoinerKind::Observer);
    if (!placed) return std::nullopt;
    placed->name = room::joiner_name(name, placed->name);
    if (name_taken(placed->name)) return std::nullopt;
    const ConnectionNumber number = next_number_++;
    seat_joined({kind == JoinerKind::Observer, placed->slot, std::move(connection),
                 std::move(placed->name), number, false, 0});
    broadcast_lobby();
    return number;
}

// ---- The joiners' messages

void Room::on_item(Incoming item) {
    const auto at = std::ranges::find(joined_, item.number, &JoinedConnection::number);
    if (at == joined_.end()) return;
    // An item without a message reports that the connection ended. on_gone() erases the entry, so
    // the iterator must not be used afterwards.
    if (!item.message) return on_gone(item.number);
    const NetMessage& message = *item.message;
    if (const auto* status = message.get_if<NetMessage::MapStatus>()) {
        return on_map_status(*at, *status);
    }
    if (const auto* request = message.get_if<NetMessage::MapRequest>()) {
        return on_map_request(*at, request->map_id);
    }
    // Observers may report or request the map, handled above, but have no lobby slot to change.
    // Their slot number is 8 or more, past the end of state_.slots.
    if (at->observer) return;
    if (on_player_message(state_.slots[at->slot], message)) lobby_changed();
}

// Requires a number that is in joined_, which on_item() has checked; the lookup result is used
// without a test. A player's slot opens again for the next joiner.
void Room::on_gone(ConnectionNumber number) {
    const auto at = std::ranges::find(joined_, number, &JoinedConnection::number);
    const bool observer = at->observer;
    const std::uint8_t slot = at->slot;
    joined_.erase(at);
    if (observer) {
        refresh_observers();
    } else {
        state_.slots[slot] = empty_slot(SlotKind::Available);
    }
    lobby_changed();
}

void Room::on_map_status(JoinedConnection& joiner, const NetMessage::MapStatus& status) {
    // A status about another map counts as not having this one, so a late answer sent before the
    // host changed maps can't mark a joiner as prepared.
    const bool holds = status.has_map && status.map_id == state_.map_id && !state_.map_name.empty();
    // A player's flag lives in the lobby slot, an observer's in its connection entry.
    // start_problem() reads them from the same two places.
    bool& flag = joiner.observer ? joiner.has_map : state_.slots[joiner.slot].has_map;
    if (flag == holds) return;
    flag = holds;
    lobby_changed();
}

// Answers with the whole map or one refusal. Sends are counted per connection, which limits how
// much data one joiner can make the host queue by asking again and again.
void Room::on_map_request(JoinedConnection& joiner, std::uint64_t map_id) {
    const auto refuse_map = [&](std::string_view reason) {
        room::send_copy(joiner.connection, NetMessage::MapRefused{map_id, std::string(reason)});
    };
    if (!map_bytes_) return refuse_map(kCantSendMap);
    const std::vector<std::uint8_t>& bytes = *map_bytes_;
    if (map_id == state_.map_id && !bytes.empty() && bytes.size() <= MAX_MAP_SEND) {
        if (joiner.map_sends >= MAX_MAP_SENDS) return refuse_map(kMapSentAlready);
        ++joiner.map_sends;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        joiner.connection.send(NetMessage::MapBegin{map_id, size});
        // The last chunk is cut to what remains: a map of two and a half chunks goes out as three,
        // at offsets 0, MAP_CHUNK and 2 * MAP_CHUNK. MapBegin has already told the joiner the
        // total size.
        for (std::size_t offset = 0; offset < bytes.size(); offset += MAP_CHUNK) {
            const std::size_t end = std::min(bytes.size(), offset + MAP_CHUNK);
            joiner.connection.send(NetMessage::MapChunk{
                map_id, static_cast<std::uint32_t>(offset),
                std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(end))});
        }
        return;
    }
    refuse_map(bytes.size() > MAX_MAP_SEND ? kMapTooBig : kCantSendMap);
}

// Returns whether the lobby must be sent again. A race above 2 is ignored rather than clamped, so
// the slot keeps its earlier choice.
bool Room::on_player_message(LobbySlot& slot, const NetMessage& message) {
    if (const auto* race = message.get_if<NetMessage::SetRace>()) {
        if (race->race > 2) return false;
        slot.race = race->race;
        return true;
    }
    if (const auto* ready = message.get_if<NetMessage::SetReady>()) {
        // Under Enhanced rules players arrive ready and stay so.
        if (state_.enhanced) return false;
        slot.ready = ready->ready;
        return true;
    }
    if (const auto* line = message.get_if<NetMessage::SetLine>()) {
        slot.line = room::lobby_line(line->line);
        return true;
    }
    return false;
}

// ---- The host's changes

void Room::broadcast_lobby() {
    // Cleared here so that a direct broadcast also settles one that was due, and pump() doesn't
    // repeat it.
    broadcast_due_ = false;
    const NetMessage lobby = NetMessage::Lobby{state_};
    for (JoinedConnection& joiner : joined_) room::send_copy(joiner.connection, lobby);
}

void Room::set_host_line(std::string_view text) {
    state_.slots[0].line = room::lobby_line(text);
    broadcast_lobby();
}

// Removes the connection only. The caller must reset the slot or refresh the observers, and
// broadcast. The connection is moved out first because erasing the entry would destroy it before
// the refusal is sent; the iterator is invalid afterwards.
void Room::kick(std::vector<JoinedConnection>::iterator joiner) {
    Connection connection = std::move(joiner->connection);
    joined_.erase(joiner);
    // The writer still delivers the refusal before the connection closes.
    room::send_copy(connection, NetMessage::Refuse{texts_.kicked});
}

// Choices 0 and 3 both open the slot, 1 gives it to a computer and 2 closes it. Slot 0 is refused,
// so the host can't remove itself.
void Room::set_slot_kind(std::size_t slot, std::uint8_t choice) {
    if (slot < 1 || slot >= kJoinerSlots || choice > 3) return;
    static constexpr SlotKind kinds[] = {SlotKind::Available, SlotKind::Computer, SlotKind::Closed,
                                         SlotKind::Available};
    if (state_.slots[slot].kind == SlotKind::Person) {
        const auto at = std::ranges::find_if(
            joined_, [&](const JoinedConnection& j) { return !j.observer && j.slot == slot; });
        if (at != joined_.end()) kick(at);
    }
    // Drops a joiner that was promised this slot but isn't seated yet. Otherwise its Ready would
    // overwrite the kind set below.
    std::erase_if(pending_, [&](const PendingJoiner& p) {
        return p.kind == JoinerKind::Player && p.slot == slot;
    });
    state_.slots[slot] = empty_slot(kinds[choice]);
    broadcast_lobby();
}

// Changed rules need fresh consent, so players must declare themselves ready again. Enhanced rules
// skip this because SetReady is ignored there and a cleared flag could never be set again.
void Room::reset_ready() {
    if (state_.enhanced) return;
    for (std::size_t i = 1; i < state_.slots.size(); ++i) {
        if (state_.slots[i].kind == SlotKind::Person) state_.slots[i].ready = false;
    }
}

void Room::set_options(const setup::CustomGame& choices, std::uint8_t speed, bool cheats) {
    if (choices == state_.choices && speed == state_.speed && cheats == state_.cheats) return;
    state_.choices = choices;
    state_.speed = std::min<std::uint8_t>(speed, 8);
    state_.cheats = cheats;
    reset_ready();
    broadcast_lobby();
}

// Lowering the number removes the latest arrivals first, joined observers before pending ones.
// With three joined, one pending and places set to 2, one joined observer is kicked and then the
// pending one is dropped.
void Room::set_observer_places(std::uint8_t places) {
    const std::uint8_t m = std::min(places, MAX_OBSERVER_PLACES);
    if (m == state_.observer_places) return;
    state_.observer_places = m;
    const auto joined_observers = [&] {
        return std::ranges::count_if(joined_, &JoinedConnection::observer);
    };
    while (joined_observers() > m) {
        const auto latest =
            std::ranges::find_if(joined_.rbegin(), joined_.rend(), &JoinedConnection::observer);
        // A reverse iterator's base() points one element further on, so it is advanced first to
        // make base() name the found observer.
        kick(std::next(latest).base());
    }
    // Pending observers beyond the places go too: their Ready would seat them anyway.
    const auto is_observer = [](const PendingJoiner& p) { return p.kind == JoinerKind::Observer; };
    while (joined_observers() + std::ranges::count_if(pending_, is_observer) > m) {
        const auto latest = std::ranges::find_if(pending_.rbegin(), pending_.rend(), is_observer);
        pending_.erase(std::next(latest).base());
    }
    refresh_observers();
    broadcast_lobby();
}

void Room::set_named_extras(const NamedExtras& extras) {
    if (extras == state_.named_extras) return;
    state_.named_extras = extras;
    reset_ready();
    broadcast_lobby();
}

void Room::set_extras(const world::Extras& extras) {
    if (extras == state_.extras) return;
    state_.extras = extras;
    reset_ready();
    broadcast_lobby();
}

void Room::set_host_race(std::uint8_t race) {
    const std::uint8_t c = std::min<std::uint8_t>(race, 2);
    if (state_.slots.empty() || state_.slots[0].race == c) return;
    state_.slots[0].race = c;
    broadcast_lobby();
}

// Starts a new map's bookkeeping. Call set_map() after this, not before, because a changed id
// discards the stored bytes. With the same id, the bytes and the joiners' has_map flags stay valid
// and are kept.
void Room::choose_map(std::string name, std::uint64_t id, std::vector<std::string> scenario_text,
                      std::uint8_t places) {
    if (name == state_.map_name && id == state_.map_id && scenario_text == state_.scenario_text &&
        places == state_.map_places) {
        return;
    }
    const bool other_map = id != state_.map_id;
    state_.map_name = std::move(name);
    state_.map_id = id;
    state_.scenario_text = std::move(scenario_text);
    state_.map_places = places;
    if (other_map) {
        for (std::size_t i = 1; i < state_.slots.size(); ++i) state_.slots[i].has_map = false;
        for (JoinedConnection& joiner : joined_) joiner.has_map = false;
        map_bytes_.reset();
    }
    reset_ready();
    broadcast_lobby();
}

void Room::set_map(std::vector<std::uint8_t> bytes) {
    map_bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Takes the room by value, so its listener and connections end with it once the refusals are
// queued.
void Room::close(Room room) {
    for (JoinedConnection& joiner : room.joined_) {
        room::send_copy(joiner.connection, NetMessage::Refuse{room.texts_.ended});
    }
}

// state_.observers is derived from joined_ and must be rebuilt after an observer is added or
// removed, before the next broadcast.
void Room::refresh_observers() { state_.observers = room::observer_names(joined_); }

// ---- The start

std::optional<StartProblem> Room::start_problem() const {
    if (state_.map_name.empty()) return StartProblem::NoMap;
    const auto taken_slots =
        std::ranges::count_if(state_.slots, [](const LobbySlot& s) { return taken(s.kind); });
    // The host's slot counts, so the host and one computer are enough. Observers hold no slot and
    // don't count.
    if (taken_slots < 2) return StartProblem::Alone;
    if (taken_slots > state_.map_places) return StartProblem::TooMany;
    const auto joiner_slots = std::span(state_.slots).subspan(1);
    const auto person = [](const LobbySlot& s) { return s.kind == SlotKind::Person; };
    if (std::ranges::any_of(joiner_slots,
                            [&](const LobbySlot& s) { return person(s) && !s.has_map; }) ||
        std::ranges::any_of(joined_,
                            [](const JoinedConnection& j) { return j.observer && !j.has_map; })) {
        return StartProblem::MissingMap;
    }
    if (!state_.enhanced && std::ranges::any_of(joiner_slots, [&](const LobbySlot& s) {
            return person(s) && !s.ready;
        })) {
        return StartProblem::NotReady;
    }
    return std::nullopt;
}

// Consumes the room even when it returns a problem, so ask start_problem() on the room before
// giving it up.
std::expected<LobbyStart, StartProblem> Room::start_from_lobby(Room room, std::uint32_t seed) {
    if (auto problem = room.start_problem()) return std::unexpected(*problem);
    // Takes in what has arrived since the last step, such as a player leaving or withdrawing its
    // Ready. The second check then judges the lobby that will really be seated.
    room.pump();
    if (auto problem = room.start_problem()) return std::unexpected(*problem);
    room::Seating seating = room::assign_seats(room.state_, seed);
    const std::uint8_t first_player =
        seating.setup.seats.people.empty() ? 0 : seating.setup.seats.people.front().slot;
    std::vector<PeerEntry> peers;
    std::uint8_t observers = 0;
    for (JoinedConnection& joiner : room.joined_) {
        // Each joiner gets its own copy, since local_slot differs from one to the next while seed,
        // seats and rules must be identical.
        GameSetup own = seating.setup;
        std::uint8_t seat = 0;
        if (joiner.observer) {
            // Observers are numbered 8, 9 and so on after the possible player seats, and are given
            // the first person's seat as their local_slot.
            seat = static_cast<std::uint8_t>(8 + observers++);
            own.seats.local_slot = first_player;
        } else {
            const auto at = std::ranges::find(seating.taken, joiner.slot);
            if (at == seating.taken.end()) continue;  // dropped from the game
            // The seat is the position in the list of taken slots. With slots 0, 2 and 5 taken,
            // the joiner in slot 5 gets seat 2.
            seat = static_cast<std::uint8_t>(at - seating.taken.begin());
            own.seats.local_slot = seat;
        }
        room::send_copy(joiner.connection, NetMessage::Begin{seat, std::move(own)});
        peers.push_back({std::move(joiner.connection), joiner.number, true, seat});
    }
    // The receiving end moves along with the connections, so messages already waiting in it reach
    // the link instead of being lost.
    auto link = std::make_unique<HostNetLink>(std::move(room.incoming_), 0, std::move(peers));
    link->announce_session();
    // Copied before setup is moved into the result below.
    std::vector<std::string> names = seating.setup.names;
    return LobbyStart{std::move(seating.setup), std::move(names), std::move(link), 0};
}

}  // namespace kh::net

namespace kh::room {

// Looks at slots from first up to but not including end, in ascending order. assign_seats() relies
// on that order, as the position in the result becomes the seat number.
std::vector<std::uint8_t> collect_taken_slots(const net::LobbyState& state, std::size_t first,
                                              std::size_t end) {
    std::vector<std::uint8_t> slots;
    for (std::size_t i = first; i < std::min(end, state.slots.size()); ++i) {
        if (net::taken(state.slots[i].kind)) slots.push_back(static_cast<std::uint8_t>(i));
    }
    return slots;
}

namespace {

// A Random race: bit 7 of the seed's hash turned by the number of races drawn so far.
std::uint8_t drawn_race(std::uint32_t hash, std::uint32_t draws) {
    // With seed 1 the hash is 0x9e3779b1. The first draw ends in the byte 0x58, whose bit 7 is
    // clear, giving race 0; the second ends in 0xAE, giving race 1.
    const std::uint32_t x = std::rotl(hash, static_cast<int>((5 * draws) % 32)) ^ (107u * draws);
    return static_cast<std::uint8_t>((x >> 7) & 1);
}

}  // namespace

// Closes the gaps between taken slots and fills the setup that joiners receive. The result depends
// only on the lobby and the seed, so the same two give the same races again.
Seating assign_seats(const net::LobbyState& state, std::uint32_t seed) {
    Seating seating;
    seating.taken = collect_taken_slots(state, 0, 8);
    net::GameSetup& setup = seating.setup;
    const std::uint32_t hash = seed * 0x9e3779b1u;
    std::uint32_t draws = 0;
    for (std::size_t s = 0; s < seating.taken.size(); ++s) {
        const net::LobbySlot& slot = state.slots[seating.taken[s]];
        const auto seat = static_cast<std::uint8_t>(s);
        if (slot.kind == net::SlotKind::Person) {
            std::uint8_t race = slot.race;
            // draws goes up only for a random race, so a player with a fixed race doesn't shift
            // the draws of those after it.
            if (race == 2) race = drawn_race(hash, ++draws);
            setup.seats.people.push_back({seat, race});
            setup.names.push_back(slot.name);
        } else {
            setup.seats.computers.push_back(seat);
            // An empty name keeps names in step with the seat numbers.
            setup.names.emplace_back();
        }
    }
    setup::CustomGame choices = state.choices;
    // Race and opponents are cleared because the seats now state both explicitly.
    choices.race.reset();
    choices.opponents.reset();
    setup.map_name = state.map_name;
    setup.map_id = state.map_id;
    setup.seed = seed;
    setup.rules = {choices, state.enhanced};
    setup.seats.explicit_computers = state.choices.fixed_starts;
    setup.seats.local_slot = 0;
    setup.speed = state.speed;
    setup.turn_row = state.turn_row;
    setup.extras = state.extras;
    setup.named_extras = state.named_extras;
    return seating;
}

std::vector<std::string> observer_names(const std::vector<net::JoinedConnection>& joined) {
    std::vector<std::string> names;
    for (const net::JoinedConnection& joiner : joined) {
        if (joiner.observer) names.push_back(joiner.name);
    }
    return names;
}

namespace {

// Covers U+0000 to U+001F, and U+007F to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The characters of the text but control characters, at most `limit` of them.
std::string without_controls(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size() && count < limit;) {
        const auto point = utf8::decode_at(text, at);
        // A byte that doesn't decode is stepped over alone, so the loop always advances and can
        // pick up at the next valid character.
        const std::size_t length = point ? point->length : 1;
        if (point && !is_control(point->value)) {
            out.append(text.substr(at, length));
            ++count;
        }
        at += length;
    }
    return out;
}

}  // namespace

// A name left empty by cleaning, for instance one made of control characters alone, becomes the
// label, so a joiner is never nameless if the label isn't empty.
std::string joiner_name(std::string_view name, std::string_view label) {
    const std::string valid = utf8::lossy(name);
    std::string cleaned = without_controls(utf8::trim(valid), 24);
    return cleaned.empty() ? std::string(label) : cleaned;
}

std::string lobby_line(std::string_view text) { return without_controls(utf8::lossy(text), 70); }

namespace {

// Cycles 0, 12, 18, 255 and back to 0. An unexpected value also returns to 0, which brings it back
// into the cycle.
std::uint8_t next_selection_limit(std::uint8_t limit) {
    switch (limit) {
        case 0:
            return 12;
        case 12:
            return 18;
        case 18:
            return 255;
        default:
            return 0;
    }
}

// Choices 0 to 4 of the Extras list: the five game-rule extras.
world::Extras stepped_extras(world::Extras extras, std::uint64_t choice) {
    switch (choice) {
        case 0:
            extras.rally_points = !extras.rally_points;
            break;
        case 1:
            extras.production_queue = !extras.production_queue;
            break;
        case 2:
            extras.selection_limit = next_selection_limit(extras.selection_limit);
            break;
        case 3:
            // Cycles through 0 to 3.
            extras.extra_speed_levels =
                extras.extra_speed_levels >= 3 ? 0 : extras.extra_speed_levels + 1;
            break;
        case 4:
            extras.shift_queued_orders = !extras.shift_queued_orders;
            break;
        default:
            break;
    }
    return extras;
}

// Choices from 5 on: the shared catalogue rows in order, stepped to their next value.
void step_shared_extra(net::Room& room, std::uint64_t choice) {
    std::uint64_t position = 5;
    for (const extras::Row& row : extras::catalogue()) {
        if (row.scope != extras::Scope::Shared) continue;
        if (position++ != choice) continue;
        extras::ExtraValues values = lobby::extras_from_pairs(room.state().named_extras);
        values[row.index] = extras::next_value(row, values[row.index]);
        room.set_named_extras(extras::changed_values(extras::catalogue(), values));
        return;
    }
}

// Choice 0 keeps the map's own terrain, 1 to 4 select the eras with values 0 to 3, and 5 is
// random.
setup::TerrainChoice terrain_choice(std::uint64_t choice) {
    if (choice == 0) return setup::MapTerrain{};
    if (choice <= 4) return setup::FixedTerrain{static_cast<setup::Era>(choice - 1)};
    return setup::RandomTerrain{};
}

}  // namespace

// Translates a row and the chosen entry into a change of the room. Race, observer places and
// extras have their own setters and return early; the other rows edit copies and share
// set_options(), which does nothing when an out-of-range choice left them unchanged.
void apply_lobby_choices(net::Room& room, LobbyRow row, std::uint64_t choice) {
    const net::LobbyState& state = room.state();
    setup::CustomGame choices = state.choices;
    std::uint8_t speed = state.speed;
    bool cheats = state.cheats;
    switch (row) {
        case LobbyRow::Race:
            return room.set_host_race(
                static_cast<std::uint8_t>(std::min<std::uint64_t>(choice, 2)));
        case LobbyRow::ObserverPlaces:
            return room.set_observer_places(
                static_cast<std::uint8_t>(std::min<std::uint64_t>(choice, 4)));
        case LobbyRow::Extras:
            if (choice < 5) return room.set_extras(stepped_extras(state.extras, choice));
            return step_shared_extra(room, choice);
        case LobbyRow::Fog:
            // The first entry switches fog on, and cheats below work the same way. For
            // fixed_starts and one_worker it is the second entry, 1, that means on.
            choices.fog = choice == 0;
            break;
        case LobbyRow::Cheats:
            cheats = choice == 0;
            break;
        case LobbyRow::Resources:
            if (choice <= 4) choices.resources = static_cast<setup::Resources>(choice);
            break;
        case LobbyRow::Terrain:
            if (choice <= 5) choices.terrain = terrain_choice(choice);
            break;
        case LobbyRow::FixedOrder:
            choices.fixed_starts = choice == 1;
            break;
        case LobbyRow::OnePeasant:
            if (choice <= 1) choices.one_worker = choice == 1;
            break;
        case LobbyRow::Speed:
        default:
            speed = static_cast<std::uint8_t>(std::min<std::uint64_t>(choice, 8));
            break;
    }
    room.set_options(choices, speed, cheats);
}

}  // namespace kh::room
