/*
 * Checks how a sound event of the simulation becomes a file name, a volume and a notice. The tests
 * pack an event's code and arguments into its 64-bit `sound` value with payload() or with_high(),
 * wrap that as a voice or a unit event, and pass it with a GameSoundState to
 * sound_names_for_event(). The state carries over between calls: a draw moves `random`, and a
 * swing or a chop leaves a name in `armed` that a later event takes out. The order of the calls
 * inside a test therefore matters.
 */
#include "client/audio/sound_names.h"

#include <gtest/gtest.h>

#include <set>

namespace kh::audio {
namespace {

using world::SoundEvent;

// Packs the code into the lowest byte and b1 to b4 into the next four; b1 is the unit type in the
// code 0 events. payload(0, 1, 3) is 0x030100.
std::uint64_t payload(std::uint8_t code, std::uint8_t b1 = 0, std::uint8_t b2 = 0,
                      std::uint8_t b3 = 0, std::uint8_t b4 = 0) {
    // The arguments are widened first, because shifting a plain int by 32 bits is undefined.
    return code | std::uint64_t{b1} << 8 | std::uint64_t{b2} << 16 | std::uint64_t{b3} << 24 |
           std::uint64_t{b4} << 32;
}
// The upper half holds a unit id for codes 6 to 9 and flag bits for code 11. Bits 16 to 31 stay 0,
// and the low byte of `high` falls where payload() puts b4.
std::uint64_t with_high(std::uint8_t code, std::uint8_t type, std::uint32_t high) {
    return code | std::uint64_t{type} << 8 | std::uint64_t{high} << 32;
}

SoundEvent voice(std::uint64_t p) { return {.kind = SoundEvent::Voice, .sound = p}; }
SoundEvent unit_at(std::int32_t x, std::int32_t y, std::uint64_t p) {
    return {.kind = SoundEvent::Unit, .x = x, .y = y, .sound = p};
}

// Covers x 10 to 30 and y 10 to 25 with both edges inside, so (12, 12) is in view and x = 31 is
// already out.
constexpr TileView kView{10, 10, 20, 15};

// Options 7 switch on all three categories and leave bit 18 clear, so no notice is asked for while
// sound plays.
GameSoundState loud(std::uint8_t race = 0) {
    return {.options = 7, .effects_volume = 100, .race = race};
}

// Turns a missing name into "", which is how the tests below write "plays nothing"; volume and
// notice are not looked at here.
std::string name_of(GameSoundState& state, const SoundEvent& event) {
    return sound_names_for_event(state, event, kView).name.value_or("");
}

TEST(SoundNames, ClickVoicesByRace) {
    for (std::uint8_t race : {0, 1}) {
        GameSoundState state = loud(race);
        std::set<std::string> heard;
        // One state serves all 200 calls, so each draw starts from the number the last one left.
        // Comparing whole sets shows both that all six variants turn up and that no other name
        // does.
        for (int i = 0; i < 200; ++i) heard.insert(name_of(state, voice(payload(0, 1, 3))));
        const std::string base = race == 0 ? "human\\hwhat" : "orc\\owhat";
        std::set<std::string> all;
        for (int v = 1; v <= 6; ++v) all.insert(base + std::to_string(v));
        EXPECT_EQ(heard, all) << int(race);
    }
}

TEST(SoundNames, PickVariantDrawsFromTheState) {
    const NameSet what{"human\\hwhat", "orc\\owhat", 6};
    struct Case {
        std::int32_t seed;
        std::string name;
        std::int32_t after;
    };
    // The numbers left behind fit seed * 1103515245 + 12345 wrapped to 32 bits: seed 2 gives
    // 2207042835, which is -2087924461 as a signed value. A change to the generator or to the way
    // a variant is taken from it breaks these rows.
    for (const Case& c : {Case{0, "human\\hwhat1", 12345}, Case{1, "human\\hwhat6", 1103527590},
                          Case{2, "human\\hwhat4", -2087924461}}) {
        GameSoundState state{.random = c.seed};
        EXPECT_EQ(pick_variant(state, what), c.name) << c.seed;
        EXPECT_EQ(state.random, c.after) << c.seed;
    }
    // One variant or none: no draw.
    GameSoundState state{.random = 5};
    EXPECT_EQ(pick_variant(state, {"dragon\\drwhat", "dragon\\drwhat", 0}), "dragon\\drwhat");
    // A count of 1 still adds the digit 1, unlike a count of 0, which leaves the base name bare.
    EXPECT_EQ(pick_variant(state, {"gnome\\gnyessr", "gnome\\gnyessr", 1}), "gnome\\gnyessr1");
    EXPECT_EQ(state.random, 5);
}

TEST(SoundNames, VariantNames) {
    const NameSet what{"human\\hwhat", "orc\\owhat", 6};
    // Variants count from 0 and file names from 1, so variant 2 is file 3. A variant past the end,
    // such as 99, takes the last file.
    EXPECT_EQ(variant_name(what, 0, 2), "human\\hwhat3");
    EXPECT_EQ(variant_name(what, 1, 0), "orc\\owhat1");
    EXPECT_EQ(variant_name(what, 1, 99), "orc\\owhat6");
    EXPECT_EQ(variant_name({"misc\\dock", "misc\\dock", 0}, 1, 4), "misc\\dock");
}

TEST(SoundNames, AnnoyedVoicesClimbToTheLastFile) {
    GameSoundState state = loud();
    struct Case {
        std::uint8_t number;
        const char* name;
    };
    // The number comes from the event and not from a draw: 0 and 1 both give the first file, and 9
    // is held at the third.
    for (Case c :
         {Case{0, "knight\\knpissd1"}, Case{1, "knight\\knpissd1"}, Case{2, "knight\\knpissd2"},
          Case{3, "knight\\knpissd3"}, Case{9, "knight\\knpissd3"}})
        EXPECT_EQ(name_of(state, voice(payload(0, 6, 4, c.number))), c.name) << int(c.number);
    EXPECT_EQ(name_of(state, voice(payload(0, 42, 4, 1))), "");  // the griffon has none
}

TEST(SoundNames, ArmedSoundsPlayWhenTheyLand) {
    GameSoundState state = loud();
    // From this seed the swing arms sword3, which differs from the default sword1, so the next
    // landing can show that the armed name was used up.
    state.random = 1;
    // The swing itself is silent: it only stores a name under unit 77 for the code 7 event to
    // find.
    EXPECT_EQ(sound_names_for_event(state, voice(with_high(6, 0, 77)), kView), SoundChoice{});
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(7, 0, 77))), "misc\\sword3");
    EXPECT_TRUE(state.armed.empty());
    // Without a swing the default weapon lands.
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(7, 0, 77))), "misc\\sword1");
    // With nothing armed for unit 78 the default follows the unit type in the event: type 8 has a
    // bow, type 57 has no weapon sound.
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(7, 8, 78))), "misc\\bowfire");
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(7, 57, 78))), "");

    sound_names_for_event(state, voice(with_high(8, 0, 90)), kView);
    // Must hold before the next line, since operator[] would add an empty name for a missing unit.
    ASSERT_EQ(state.armed.count(90), 1u);
    // The variant depends on the random number left by the swing above, so the test reads the
    // armed name back instead of fixing it.
    const std::string chop = state.armed[90];
    EXPECT_TRUE(chop.starts_with("misc\\tree")) << chop;
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(9, 0, 90))), chop);
    EXPECT_EQ(name_of(state, unit_at(12, 12, with_high(9, 0, 90))), "misc\\tree1");
}

TEST(SoundNames, OutsideTheViewSomeSoundsCarry) {
    GameSoundState state = loud();
    // A chop outside the view is dropped (and its armed name spent); a death is heard at 24.
    state.armed[5] = "misc\\tree2";
    EXPECT_EQ(sound_names_for_event(state, unit_at(40, 12, with_high(9, 0, 5)), kView),
              SoundChoice{});
    // The name has to go even when the sound is dropped, or a later chop by unit 5 would play a
    // stale one.
    EXPECT_TRUE(state.armed.empty());
    auto death = sound_names_for_event(state, unit_at(40, 12, payload(11, 4)), kView);
    EXPECT_EQ(death.name, "human\\hdead");
    // In view the same settings give 99; out of view a death keeps a quarter of that, rounded
    // down.
    EXPECT_EQ(death.volume, 24);
    // Both edges of the view count as inside.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{30, 25}})
        EXPECT_EQ(sound_names_for_event(state, unit_at(x, y, with_high(9, 0, 5)), kView).volume,
                  99);
    // One tile past the right edge is enough to drop to the quiet volume.
    EXPECT_EQ(sound_names_for_event(state, unit_at(31, 25, payload(11, 4)), kView).volume, 24);
}

TEST(SoundNames, HiddenAndUnseenEvents) {
    GameSoundState state = loud();
    // The tile is inside the view, so only the flag can silence the death.
    SoundEvent hidden = unit_at(12, 12, payload(11, 4));
    hidden.hidden = true;
    SoundEvent unseen = unit_at(12, 12, payload(11, 4));
    unseen.unseen = true;
    EXPECT_FALSE(sound_names_for_event(state, hidden, kView).name);
    EXPECT_FALSE(sound_names_for_event(state, unseen, kView).name);

    // Same unseen flag, but a positional event: the state's `fog` decides whether it is heard, so
    // the same event is tried with it off and on.
    SoundEvent fogged{
        .kind = SoundEvent::Positional, .unseen = true, .x = 12, .y = 12, .sound = payload(13, 7)};
    EXPECT_FALSE(sound_names_for_event(state, fogged, kView).name);
    state.fog = true;
    EXPECT_EQ(sound_names_for_event(state, fogged, kView).name, "misc\\explode");
}

TEST(SoundNames, VolumesAndNotices) {
    GameSoundState state = loud();
    // Zero volume withholds the name and raises the notice even though the categories are on.
    state.effects_volume = 0;
    auto silent = sound_names_for_event(state, voice(payload(2, 2)), kView);
    EXPECT_FALSE(silent.name);
    EXPECT_TRUE(silent.notice);
    EXPECT_EQ(silent.notice_code, 75);

    state.effects_volume = 200;
    // Only category 1 is on, and the ready voice still plays, so code 2 belongs to that category.
    state.options = 1;
    auto alert = sound_names_for_event(state, voice(payload(2, 2)), kView);
    EXPECT_EQ(alert.name, "peasant\\psready");
    EXPECT_EQ(alert.volume, 198);
    EXPECT_FALSE(alert.notice);
    EXPECT_TRUE(alert.voice);
    // Bit 18 adds the notice to a sound that does play.
    state.options = 1 | 1 << 18;
    EXPECT_TRUE(sound_names_for_event(state, voice(payload(2, 2)), kView).notice);

    // Category 1 switched off: no name, a notice instead.
    state.options = 6;
    auto help = sound_names_for_event(state, voice(payload(4, 1)), kView);
    EXPECT_FALSE(help.name);
    EXPECT_EQ(help.notice_code, 78);
    EXPECT_TRUE(help.notice);
    // Category 0 is never switched off and never a voice.
    state.options = 0;
    auto crash = sound_names_for_event(state, unit_at(12, 12, payload(12)), kView);
    EXPECT_TRUE(crash.name && crash.name->starts_with("misc\\bldexpl"));
    EXPECT_FALSE(crash.voice);
    // The notice code is filled in even when no notice is to be shown; `notice` alone decides
    // that.
    EXPECT_EQ(crash.notice_code, 79);
    EXPECT_FALSE(crash.notice);
}

TEST(SoundNames, NamesByCode) {
    GameSoundState state = loud(1);
    state.terrain = 2;
    struct Case {
        const char* what;
        SoundEvent event;
        const char* name;
    };
    // The rows share one state, so a row that draws a variant moves the random number for the rows
    // after it; keep that in mind when adding or reordering rows. Some pairs differ in one
    // argument only: fire (13, 5) sounds with a third byte of 1 and is silent with 0, while
    // explosion (13, 17) sounds with 0.
    const Case cases[] = {
        {"burning building", voice(payload(0, 74, 0, 0, 1)), "misc\\burning"},
        {"busy", voice(payload(0, 2, 1)), "misc\\constrct"},
        {"orc farm", voice(payload(0, 59, 2, 0, 1)), "bldg\\ofarm"},
        {"lumber mill", voice(payload(0, 77, 2, 1, 1)), "bldg\\lumbmill"},
        {"town hall", voice(payload(0, 75, 2, 0, 1)), "Button"},
        {"eye of kilrogg", voice(payload(0, 45, 3)), "Button"},
        {"critter", voice(payload(0, 57, 5)), "misc\\pig"},
        {"annoyed critter", voice(payload(0, 57, 6)), "misc\\pigpissd"},
        {"critter answers", voice(payload(1, 57)), "misc\\pig"},
        {"foghorn", voice(payload(1, 26)), "ships\\foghorn"},
        {"skeleton", voice(payload(1, 55)), "misc\\Skeleton Move"},
        {"peon ready", voice(payload(2, 3)), "peon\\pnready"},
        {"work done, odd", voice(payload(3, 1)), "peasant\\pswrkdon"},
        {"work done", voice(payload(3, 0)), "orc\\owrkdone"},
        {"under attack", voice(payload(4, 0)), "orc\\ohelp1"},
        {"critter bursts", voice(payload(5)), "misc\\explode"},
        {"guard tower", unit_at(12, 12, payload(10, 96)), "misc\\bowfire"},
        {"cannon tower", unit_at(12, 12, payload(10, 99)), "misc\\fireball"},
        {"other tower", unit_at(12, 12, payload(10, 95)), ""},
        {"flyer dies", unit_at(12, 12, with_high(11, 40, 0x4)), "misc\\explode"},
        {"skeleton dies", unit_at(12, 12, payload(11, 55)), "misc\\Skeleton Death"},
        {"critter dies", unit_at(12, 12, payload(11, 57)), "misc\\pigpissd"},
        {"ship sinks", unit_at(12, 12, with_high(11, 30, 0x8)), "ships\\shipsink"},
        {"flag 0x10", unit_at(12, 12, with_high(11, 0, 0x10)), "orc\\odead"},
        {"grunt dies", unit_at(12, 12, payload(11, 3)), "orc\\odead"},
        {"fire with damage", unit_at(12, 12, payload(13, 5, 1)), "misc\\firehit"},
        {"fire without", unit_at(12, 12, payload(13, 5, 0)), ""},
        {"explosion", unit_at(12, 12, payload(13, 17, 0)), "misc\\explode"},
        {"arrow", unit_at(12, 12, payload(13, 16, 1)), "misc\\bowhit"},
        {"code 14", unit_at(12, 12, payload(14)), "misc\\explode"},
        {"code 15", unit_at(12, 12, payload(15)), "misc\\constrct"},
        {"dock", unit_at(12, 12, payload(16)), "misc\\dock"},
        {"rescue", unit_at(12, 12, payload(17)), "misc\\orescue"},
        {"capture", unit_at(12, 12, payload(18)), "misc\\ocapture"},
        {"heal", voice(payload(19, 39)), "spells\\heal"},
        {"eye spell", voice(payload(19, 48)), "misc\\Eye of Killrog"},
        {"spell 40", voice(payload(19, 40)), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(name_of(state, c.event), c.name) << c.what;
}

TEST(SoundNames, UnknownCodesTypesAndTerrainsPlayNothing) {
    GameSoundState state = loud();
    // An int counter is needed, as a uint8_t would wrap from 255 to 0 and the loop would not end.
    // The arguments 1 and 3 make a valid click under code 0, so only the code can cause the
    // silence.
    for (int code = 20; code <= 255; ++code) {
        EXPECT_EQ(sound_names_for_event(state, voice(payload(std::uint8_t(code), 1, 3)), kView),
                  SoundChoice{})
            << code;
    }
    EXPECT_EQ(name_of(state, voice(payload(0, 200, 3))), "");
    EXPECT_EQ(name_of(state, voice(payload(0, 1, 7))), "");
    // Terrain runs from 0 to 3; with 9 the critter has no sound to pick.
    state.terrain = 9;
    EXPECT_EQ(name_of(state, voice(payload(0, 57, 5))), "");
    // Type 57 is the critter, whose sounds come from the terrain and not from this table.
    const UnitSounds none = unit_sounds(57);
    EXPECT_FALSE(none.selected || none.annoyed || none.acknowledge || none.ready);
    EXPECT_FALSE(unit_sounds(17).ready);
    EXPECT_EQ(unit_sounds(14).acknowledge->count, 5);
}

TEST(SoundNames, SoundFiles) {
    EXPECT_EQ(sound_file("Button"), "Sfx\\Button.wav");
    EXPECT_EQ(sound_file("misc\\sword1"), "Gamesfx\\misc\\sword1.wav");
}

}  // namespace
}  // namespace kh::audio
