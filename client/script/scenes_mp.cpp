/*
 * Builds the step lists for the host and for the guests of a multiplayer match. Both sides share
 * the opening that leads to the games page, the text entry, the in-game orders and the quit
 * sequence, and part ways at creating or joining a game. Neither side knows the other's list: they
 * keep in step by waiting on what the game shows, such as the persons in the lobby, a cycle or the
 * exact text of a message. A chat text or a quitting cycle changed on one side therefore has to be
 * matched on the other.
 */
#include "client/script/scenes_mp.h"

#include "base/result.h"
#include "client/script/step_list.h"

namespace kh::script {

namespace {

using core::Screen;
using keys::f;
using keys::kBackspace;
using keys::kDown;
using keys::kEscape;
using keys::kReturn;
using keys::letter;

// The watcher's index in kGuestNames; net_test_scene compares the guest number with it to choose
// watching over joining.
constexpr std::uint8_t kWatcher = 2;

// The lines a player sends after the host's, by guest number.
constexpr std::array<std::string_view, 2> kAnswers = {"hello from the joiner",
                                                      "hello from the second"};

// The extras the host's set-up puts in force: rally points and one shared extra.
constexpr std::uint64_t kHostExtras = 2;

// The host: the scenario, the extras list, the observer places, a computer seat.
void set_up_lobby(StepList& s, Variant variant) {
    s.press(letter('E')).wait(3).shot("scenarios").press(kDown).wait(2).press(kReturn).wait(3);
    s.shot("map-picked");
    s.click(480, 336).wait(3).click(480, 173).wait(2).click(480, 293).wait(2);
    s.shot("extras-list").press(kEscape).wait(2);
    // Watched alone needs these two clicks, since its host later waits for a lobby with a second
    // count of 1 instead of 0.
    if (variant == Variant::Watched) s.click(490, 246).wait(3).click(490, 292).wait(3);
    s.shot("options");
    if (variant == Variant::Solo || variant == Variant::Mixed) {
        s.click(100, 97).wait(3).shot("row-list").click(100, 141).wait(3).shot("computer");
    }
}

// Counts people only, the host included. A computer player doesn't count, so Solo waits for 1 and
// Mixed for 2; the watcher is passed to the lobby step apart, so Watched waits for 2 as well.
std::uint64_t persons_awaited(Variant variant) {
    if (variant == Variant::Three) return 3;
    if (variant == Variant::Solo) return 1;
    return 2;
}

// A player's end after the chat, by variant.
void guest_ending(StepList& s, Variant variant, std::uint8_t guest) {
    // Each ending mirrors the host's in lobby_scenes. In Lan, Ip, Watched and Three the host quits
    // first and the guest waits for the message about it; in Classic and Mixed the guest quits
    // first, at cycle 300 or 330, and the host does the waiting.
    switch (variant) {
        case Variant::Lan:
            // The menu stays open up to cycle 330, short of the host's quit at 400, and is closed
            // again before the wait that Lan shares with the next cases.
            s.press(f(10)).wait(3).shot("menu-open").until_cycle(330).shot("menu-later");
            s.press(kEscape).wait(3);
            [[fallthrough]];
        case Variant::Ip:
        case Variant::Watched:
            s.message("Hosty left the game").wait(5).shot("host-left");
            s.game_over().wait(5).shot("outcome");
            return;
        case Variant::Classic:
            s.until_cycle(300).shot("last-cycle").add(quit_to_menu());
            return;
        case Variant::Mixed:
            s.until_cycle(330).shot("last-cycle").add(quit_to_menu());
            return;
        case Variant::Three:
            s.message("Hosty left the game").message("Joiner is now the host.").wait(5);
            s.shot("host-left").add(mp_game_orders());
            // The two guests left take turns: guest 0 speaks and waits for the answer, while guest
            // 1 waits for that line before answering. Guest 0 quits at cycle 650, which gives
            // guest 1 the leaving message it waits for.
            if (guest == 0) {
                s.add(send_chat("still here")).message("Second: still here too").wait(2);
                s.shot("chat-after").until_cycle(650).shot("last-cycle").add(quit_to_menu());
            } else {
                s.message("Joiner: still here").wait(2).add(send_chat("still here too")).wait(4);
                s.shot("chat-after").message("Joiner left the game").wait(5).shot("joiner-left");
                s.game_over().wait(5).shot("outcome");
            }
            return;
        case Variant::Solo:
            break;
    }
    // The other named variants return inside the switch, so only Solo, or a value outside the
    // enum, gets here.
    KH_VERIFY_THAT(false, "the solo game has no guest");
}

}  // namespace

std::vector<SceneStep> replace_text(std::string_view text) {
    StepList s;
    s.wait(3);
    // Twelve presses whatever the field holds: with "Hosty" in it, five delete a character and
    // seven find nothing.
    for (int i = 0; i < 12; ++i) s.press(kBackspace);
    s.type(text).wait(2).press(kReturn);
    return s.take();
}

std::vector<SceneStep> mp_opening(Variant variant, std::string_view name) {
    StepList s;
    s.pointer(320, 240).until(Screen::MainMenu).wait(25).press(letter('M'));
    s.until(Screen::Multiplayer).wait(3);
    // Ip is the one variant whose name isn't typed here: the host enters it after the next key
    // press, the guest after the address. Classic types the name before it clicks, the remaining
    // variants after.
    if (variant == Variant::Ip) {
        s.press(letter('E')).wait(3).click(100, 224).press(letter('C'));
    } else if (variant == Variant::Classic) {
        s.press(letter('C')).add(replace_text(name)).wait(3).click(100, 224).press(letter('C'));
    } else {
        s.press(letter('E')).wait(3).click(100, 242).press(letter('C')).add(replace_text(name));
    }
    s.wait(3);
    return s.take();
}

std::vector<SceneStep> mp_game_orders() {
    StepList s;
    // Press, move and release are separate steps with a pause after each, so that the drag spans
    // (180, 20) to (630, 470). Both orders and the group stored at the end rest on this selection.
    s.pointer(180, 20).left_down().wait(2).pointer(630, 470).wait(2).left_up().wait(2);
    s.shot("selected").right_click(300, 120).wait(30).right_click(520, 380).wait(3);
    s.add(press_ctrl_digit(1));
    return s.take();
}

std::vector<SceneStep> quit_to_menu() {
    StepList s;
    s.add(press_ctrl_slow(letter('Q'))).wait(2).shot("quit-confirm").press(kReturn);
    s.until(Screen::MainMenu).wait(25).shot("left");
    return s.take();
}

std::vector<SceneStep> lobby_scenes(Variant variant) {
    StepList s;
    s.add(mp_opening(variant, kHostName)).press(letter('C'));
    if (variant == Variant::Ip) s.add(replace_text(kHostName));
    s.lobby(1, 0).wait(6).shot("lobby-alone");
    set_up_lobby(s, variant);
    // The head count alone isn't enough to start: the Classic joiner is already in the lobby when
    // it marks itself ready, so can_start follows as a wait of its own.
    s.lobby(persons_awaited(variant), variant == Variant::Watched ? 1 : 0).can_start().wait(10);
    s.shot("lobby-full");
    s.press(letter('S')).until(Screen::Game).pointer(400, 240).wait(30).shot("game");
    s.add(mp_game_orders()).until_cycle(200).shot("cycle-200");
    // Solo returns before the chat, as there is no guest to send the lines awaited below.
    if (variant == Variant::Solo) {
        s.until_cycle(500).shot("last-cycle").add(quit_to_menu());
        return s.take();
    }
    // The host speaks first, and the playing guests wait for this very line before they answer, so
    // its text must match the one in net_test_scene.
    s.add(send_chat("hello from the host")).message("Joiner: hello from the joiner");
    if (variant == Variant::Three) s.message("Second: hello from the second");
    s.wait(2).shot("chat");
    switch (variant) {
        case Variant::Classic:
            s.message("Joiner left the game").wait(5).shot("joiner-left");
            s.game_over().wait(5).shot("outcome");
            break;
        case Variant::Mixed:
            s.message("Joiner left the game").wait(5).shot("joiner-left");
            s.until_cycle(400).shot("last-cycle").add(quit_to_menu());
            break;
        case Variant::Three:
            s.until_cycle(300).shot("last-cycle").add(quit_to_menu());
            break;
        default:
            s.until_cycle(400).shot("last-cycle").add(quit_to_menu());
            break;
    }
    return s.take();
}

std::vector<SceneStep> net_test_scene(Variant variant, std::uint8_t guest) {
    // The number indexes kGuestNames and later kAnswers, which has only two entries; the watcher's
    // early return keeps 2 from reaching the second.
    KH_VERIFY(guest < kGuestNames.size());
    const std::string_view name = kGuestNames[guest];
    const bool watcher = guest == kWatcher;
    StepList s;
    s.add(mp_opening(variant, name));
    if (variant == Variant::Ip) {
        // Only Ip types an address, the loopback one, so host and guest must run on the same
        // machine.
        s.click(130, 376).wait(2).click(130, 410).wait(2).click(200, 342).wait(2);
        s.type("127.0.0.1").wait(2).shot("address").press(kReturn).add(replace_text(name));
    }
    s.lan_games(1).wait(4).shot("games");
    if (watcher) {
        s.watchable().wait(2).press(letter('W'));
    } else {
        s.press(letter('J'));
    }
    s.lobby(2, watcher ? 1 : 0).wait(6).shot("lobby");
    // Classic rules clear a Ready mark at every change of the set-up: the joiner marks
    // itself ready once the lobby shows the host's last change.
    if (variant == Variant::Classic)
        s.lobby_extras(kHostExtras).click(19, 82).wait(3).shot("ready");
    s.until(Screen::Game).pointer(400, 240).wait(30).shot("game");
    // A watcher gives no orders and sends no chat. It waits for the joiner's line and the host's
    // leaving, then quits by itself.
    if (watcher) {
        s.message("Joiner: hello from the joiner").wait(2).shot("chat");
        s.message("Hosty left the game").wait(5).shot("host-left").add(quit_to_menu());
        return s.take();
    }
    s.add(mp_game_orders()).message("Hosty: hello from the host").wait(2);
    s.add(send_chat(kAnswers[guest])).wait(4).shot("chat");
    guest_ending(s, variant, guest);
    return s.take();
}

}  // namespace kh::script
