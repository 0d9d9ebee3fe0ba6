/*
 * Checks which HUD regions would be repainted after a change. A prepared HUD state yields its
 * seven keys, one change is applied and the keys are taken again; the regions whose key moved must
 * be exactly the expected ones. A second test pins three of the rectangles and the way optionals
 * and texts enter a fingerprint.
 */
#include "client/game/hud_keys.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/game/art_fixture.h"
#include "client/game/hud_art.h"
#include "client/game/hud_fixture.h"
#include "client/game/info.h"
#include "client/game/layout.h"
#include "client/game/messages.h"
#include "testkit/game_art.h"

namespace kh::hud {
namespace {

// Loading happens once, on the first call. Keys then copies the result, so a case may alter its
// palette without touching the next case's.
const HudArt& art() {
    static const HudArt loaded = [] {
        testing::ArtFolder folder;
        auto a = load_art(folder.data(), 0, 0, testkit::game_palette());
        KH_VERIFY_THAT(a.has_value(), "the synthetic art loads");
        return std::move(*a);
    }();
    return loaded;
}

// The view points at the members beside it, so a change to status, messages, minimap or content
// shows in the next keys(). Copying a Keys would leave the copy's view pointing at the original.
struct Keys {
    HudArt art = hud::art();
    game::Layout layout;
    game::StatusBar status;
    game::Messages messages;
    std::vector<std::uint8_t> minimap = std::vector<std::uint8_t>(128 * 128, 3);
    info::Content content;
    HudView view;

    Keys() {
        layout = testing::hud_layout(640);
        view.status = &status;
        view.messages = &messages;
        view.minimap = minimap;
        view.card = {{0, 2}};
        view.slot_icons[0] = Icon{0, 0, 10, 60};
        view.content = &content;
    }
    std::array<RegionKey, 7> keys() const { return region_keys(art, layout, view); }
};

// The index no icon of the card or the boxes uses and no bar colour is.
std::uint8_t unused_index(const HudArt& art) {
    std::bitset<256> used = art.icon_colours[2] | art.icon_colours[info::unit_icons[0]];
    // The six indices hud_panel.cpp passes to palette_colour for its bars and the mana frame.
    for (const int i : {99, 149, 186, 246, 249, 251}) used.set(static_cast<std::size_t>(i));
    for (std::size_t i = 0; i < 256; ++i)
        if (!used[i]) return static_cast<std::uint8_t>(i);
    return 0;
}

TEST(HudKeys, EachChangeMovesOnlyItsRegionsKey) {
    const struct {
        const char* name;
        std::function<void(Keys&)> change;
        std::vector<std::size_t> changed;
    } cases[] = {
        {"gold", [](Keys& k) { k.view.resources[0] = 5; }, {1}},
        {"a palette entry no icon uses",
         [](Keys& k) { k.art.palette[unused_index(k.art) * 3u] ^= 1; },
         {0}},
        {"a palette entry the card's icon uses",
         [](Keys& k) {
             // Flips the lowest bit of the first colour byte for the indices in the icon's set,
             // leaving index 0 alone.
             for (std::size_t i = 0; i < 256; ++i)
                 if (k.art.icon_colours[2][i] && i != 0) k.art.palette[i * 3] ^= 1;
         },
         {0, 5, 6}},
        {"pause", [](Keys& k) { k.view.paused = true; }, {2}},
        {"typing", [](Keys& k) { k.status.chat = "h"; }, {3}},
        {"the prompt", [](Keys& k) { k.status.prompt = "Where?"; }, {3}},
        {"a message", [](Keys& k) { k.messages.list[11].text = "new"; }, {4}},
        {"a tab",
         [](Keys& k) {
             k.view.tabs.push_back({1, 2});
         },
         {4}},
        {"a card button",
         [](Keys& k) {
             k.view.card.push_back({3, 4});
         },
         {5}},
        {"a box's hit points", [](Keys& k) { k.view.slot_icons[0]->hp = 9; }, {6}},
        {"the contents", [](Keys& k) { k.content.level = 2; }, {6}},
        {"the minimap", [](Keys& k) { k.minimap[5] = 4; }, {0}},
        {"a ping",
         [](Keys& k) {
             k.view.pings.push_back({1, 1, 1});
         },
         {0}},
        {"food", [](Keys& k) { k.view.food = Food{}; }, {1}},
        {"nothing", [](Keys&) {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh state per case keeps the changes from adding up.
        Keys k;
        const auto before = k.keys();
        c.change(k);
        const auto after = k.keys();
        for (std::size_t i = 0; i < 7; ++i) {
            const bool want = std::ranges::find(c.changed, i) != c.changed.end();
            // Fails both on a key that should have moved and on one that should have stayed.
            EXPECT_EQ(before[i].key != after[i].key, want) << c.name << ", region " << i;
            EXPECT_EQ(before[i].rect, after[i].rect);
        }
    }
}

TEST(HudKeys, RegionsAndFingerprints) {
    Keys k;
    const auto keys = k.keys();
    // The 136 is a 128-pixel minimap plus 4 pixels on both sides.
    EXPECT_EQ(keys[0].rect, (Rect{20, 22, 136, 136}));
    EXPECT_EQ(keys[2].rect, (Rect{4, 0, 164, 24}));
    EXPECT_EQ(keys[6].rect, k.layout.info);
    // Values of different shapes give different keys: texts are length first, optionals
    // tagged.
    const std::optional<std::string> none, empty = "";
    // No value is the tag 0 alone; an empty text is the tag 1 followed by a length of 0.
    EXPECT_NE(fingerprint(siphash::Hasher13(), none), fingerprint(siphash::Hasher13(), empty));
    // Without the lengths both sides would feed the same characters, abc.
    EXPECT_NE(fingerprint(siphash::Hasher13(), std::string("ab"), std::string("c")),
              fingerprint(siphash::Hasher13(), std::string("a"), std::string("bc")));
    EXPECT_EQ(fingerprint(siphash::Hasher13(), std::string("ab")),
              fingerprint(siphash::Hasher13(), std::string("ab")));
}

}  // namespace
}  // namespace kh::hud
