/*
 * Pins down two things about the identity: which difference compare_identity reports when several
 * exist, and where the identity sits in an encoded Hello. The first test changes a copy of one
 * base identity case by case; the second follows an identity from the data it is built from,
 * through a Hello and into bytes.
 */
#include "client/net/identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/net/messages.h"

namespace kh::net {
namespace {

// The edition and archives are both known here, so those two checks take effect unless a case
// blanks one of them. The mods hash of 0 goes with the empty tag list.
GameIdentity base_identity() {
    return {PROTOCOL_VERSION, "keelhaven-sim 0.1.0", 0x77, "BNE 2.02", 0x1234, 0, {}};
}

TEST(GameIdentity, ComparisonsNameTheFirstDifference) {
    struct Case {
        const char* name;
        void (*change)(GameIdentity& joiner);
        // None means the joiner is let in.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"equal", [](GameIdentity&) {}, std::nullopt},
        {"protocol first",
         [](GameIdentity& j) {
             // The build and tables differ as well, which shows that the protocol alone is
             // reported.
             j.protocol = 8;
             j.build = "other";
             j.tables = 1;
         },
         "different network protocol versions (host 9, joiner 8): both players need the same "
         "version of Keelhaven"},
        {"build before mods",
         [](GameIdentity& j) {
             // With the mods hash changed too, the build must still win.
             j.build = "keelhaven-sim 0.2.0";
             j.mods_hash = 5;
         },
         "different game builds (host keelhaven-sim 0.1.0, joiner keelhaven-sim 0.2.0)"},
        {"mods before tables",
         [](GameIdentity& j) {
             // The tags are set along with the hash because the text is made from them; the host's
             // empty list reads as "none". The changed tables must not be what is reported.
             j.mods_hash = 5;
             j.mods = {{"bigmaps", "1.2"}};
             j.tables = 1;
         },
         "different game data or mods (host mods: none; joiner mods: bigmaps 1.2)"},
        {"tables", [](GameIdentity& j) { j.tables = 1; },
         "different game data or mods (the unit, upgrade, script or AI tables differ)"},
        {"editions", [](GameIdentity& j) { j.edition = "BNE 2.00"; },
         "different game editions (host BNE 2.02, joiner BNE 2.00)"},
        {"one empty edition", [](GameIdentity& j) { j.edition = ""; }, std::nullopt},
        {"archives", [](GameIdentity& j) { j.archives = 9; },
         "different game files (the two installations' archives differ)"},
        {"one archives value of 0", [](GameIdentity& j) { j.archives = 0; }, std::nullopt},
        {"mod tags alone are not compared",
         [](GameIdentity& j) {
             // The hash stays 0 on both sides, so a tag that differs refuses nobody.
             j.mods = {{"x", ""}};
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameIdentity joiner = base_identity();
        c.change(joiner);
        EXPECT_EQ(room::compare_identity(base_identity(), joiner), c.text);
    }
}

TEST(GameIdentity, IsTheFirstSevenFieldsOfHello) {
    // The values differ so that a mix-up would show: 0x55 must end up in tables and 3 in
    // mods_hash.
    identity::DataIdentity data{0x55, 3, {{"fast", ""}}};
    const GameIdentity id = game_identity(data, "BNE", 0x99);
    EXPECT_EQ(id, (GameIdentity{9, "keelhaven-sim 0.1.0", 0x55, "BNE", 0x99, 3, {{"fast", ""}}}));

    const auto hello = NetMessage::Hello::from(id, "Ann", false);
    // The identity must come back out of the Hello unchanged.
    EXPECT_EQ(hello.identity(), id);
    codec::Buffer whole;
    NetMessage::encode(hello, whole);
    const codec::Buffer fields = codec::encode(id);
    // Stops the test if the message is not longer than the identity; the comparison below starts
    // one byte in and would otherwise read past the end.
    ASSERT_GT(whole.size(), fields.size());
    // One byte precedes the identity in the encoded message, so the comparison skips it. Moving or
    // adding a field ahead of the identity in Hello breaks this.
    EXPECT_TRUE(std::equal(fields.begin(), fields.end(), whole.begin() + 1));
}

}  // namespace
}  // namespace kh::net
