/*
 * Checks the saved-game format, the listing and the save folder on disk, all through the calls
 * that take a SaveStore. The format tests build a header and a session, encode them and compare or
 * damage the bytes. The listing tests use a store in memory that also counts how much is read, so
 * they can check the cost of a listing as well as its result. The last tests run the same calls on
 * a DiskSaveFolder inside a temporary folder.
 */
#include "client/savefile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "client/save_folder.h"
#include "testkit/temp_dir.h"

namespace kh::savefile {
namespace {

using Bytes = codec::Buffer;

// Passes the rule set to the header and to the setup alike, so a Classic file is Classic in both
// places. Tests that need another kind change it afterwards.
SaveHeader header_of(std::string name, std::uint64_t saved_at, bool enhanced = true) {
    SaveHeader h;
    h.name = std::move(name);
    h.saved_at = saved_at;
    h.enhanced = enhanced;
    h.map = "Maps\\Garden.pud";
    h.setup = setup::GameSpec{setup::Campaign{5}, enhanced};
    h.seed = 0xdeadbeef;
    h.world_flag = 9;
    return h;
}

// No field keeps its default, so a round trip exposes one that was dropped. The view has a
// negative coordinate, and video_shown holds 0, which differs from holding nothing.
SaveSession full_session() {
    SaveSession s;
    s.world = {1, 2, 3, 4, 5};
    s.colour_cycles = 0x45;
    s.music_track = 7;
    s.view = {-2, 1000};
    s.game_kind = kinds::Campaign{40};
    s.campaign_total = 123456;
    s.mission_start_total = 100000;
    s.act_shown = 3;
    s.video_shown = 0;
    s.start_owners = {5, 4, 4, 3, 3, 3, 3, 3};
    s.clock_ms = 4000000000u;
    s.pauses_left = std::array<std::uint8_t, 16>{3, 2, 1, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    return s;
}

// Leaving out the session gives an empty world and a Custom game, still a whole file that parse
// and the listing accept.
Bytes file_of(const SaveHeader& h, const SaveSession& s = {}) { return encode(h, s); }

TEST(Savefile, RoundTripsUnderBothRules) {
    const SaveSession session = full_session();
    const SaveHeader enhanced = header_of("Enhanced game", 1700000000);
    const auto back = load(encode(enhanced, session), true);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (Loaded{enhanced, session}));

    // Classic saves keep neither the clock nor the pauses, whatever the session held.
    const SaveHeader classic = header_of("Classic game", 1700000001, false);
    const auto classic_back = load(encode(classic, session), false);
    ASSERT_TRUE(classic_back.has_value());
    SaveSession want = session;
    want.clock_ms.reset();
    want.pauses_left.reset();
    EXPECT_EQ(*classic_back, (Loaded{classic, want}));
}

// Fixes the layout byte by byte. Reordering the fields of a record would keep the round trips
// passing but fail here, as it would make existing saves unreadable.
TEST(Savefile, WritesItsFieldsInWireOrder) {
    SaveHeader h;
    h.name = "a";
    h.saved_at = 300;
    h.map = "m";
    h.setup = setup::GameSpec{setup::Campaign{5}, true};
    h.seed = 7;
    h.world_flag = 9;
    SaveSession s;
    s.world = {1, 2};
    s.colour_cycles = 0x05;
    s.music_track = 3;
    s.view = {-2, 1};
    s.game_kind = kinds::Campaign{4};
    s.campaign_total = 300;
    s.mission_start_total = 1;
    s.act_shown = 2;
    s.start_owners = {1, 2, 3, 4, 5, 6, 7, 8};
    s.clock_ms = 1000;
    s.pauses_left = std::array<std::uint8_t, 16>{};
    s.pauses_left->fill(3);

    Bytes want = {'K', 'H', 'S', 'A', 'V', 'E', 0x1a, 0x00, 24, 0};
    // 300 becomes 0xac, 0x02, as 44 + 2 * 128, with the top bit of the first byte saying that
    // another follows. The seed 7 needs only one byte for the same reason: numbers take as many
    // bytes as their size asks.
    want.insert(want.end(), {1, 'a', 0xac, 0x02, 1, 0, 1, 'm', 0, 5, 1, 7, 9});  // header
    // An optional value is a tag and then the value: 1, 3 is music track 3, 1, 2 is act 2, and the
    // lone 0 at the end is the video that was not set. The view (-2, 1) appears as 3, 2.
    want.insert(want.end(), {2, 1, 2, 0x05, 1, 3, 3, 2, 0, 4, 0xac, 0x02, 1, 1, 2, 0});
    // Owners are eight plain bytes without a count; the clock 1000 is 0xe8, 0x07, as 104 + 7 *
    // 128.
    want.insert(want.end(), {1, 2, 3, 4, 5, 6, 7, 8, 1, 0xe8, 0x07, 1});
    want.insert(want.end(), 16, 3);
    EXPECT_EQ(encode(h, s), want);
}

TEST(Savefile, ParseRefusesInItsCheckOrder) {
    const Bytes good = file_of(header_of("g", 5));
    const auto prefix = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes version_23 = good;
    // Only the low byte of the version changes; the high byte after it stays 0.
    version_23[8] = 23;
    Bytes kind_3 = file_of(header_of("g", 5));
    // name (2 bytes), saved_at (1), enhanced (1) come first; then the kind.
    kind_3[10 + 4] = 3;
    // Each row gives the rules the caller expects and the error of the first check that fails. The
    // marker row has the right version but another word in front, so the magic must be judged
    // first.
    const struct {
        const char* name;
        Bytes file;
        bool enhanced;
        SaveError want;
    } cases[] = {
        {"empty", {}, true, SaveError::NotSaved},
        {"five bytes of the magic", prefix(5), true, SaveError::TooShort},
        {"five other bytes", {'K', 'H', 'S', 'A', 'W'}, true, SaveError::NotSaved},
        {"nine bytes of the magic", prefix(9), true, SaveError::TooShort},
        {"magic and version alone", prefix(10), true, SaveError::TooShort},
        {"version 23", Bytes(version_23.begin(), version_23.begin() + 10), true,
         SaveError::OtherRules},
        {"another marker", Bytes{'K', 'H', 'L', 'O', 'A', 'D', 0x1a, 0, 24, 0, 0, 0}, true,
         SaveError::NotSaved},
        {"a cut header", prefix(12), true, SaveError::TooShort},
        {"kind 3", kind_3, true, SaveError::TooShort},
        {"an Enhanced save under Classic", good, false, SaveError::OtherRules},
        {"a Classic save under Enhanced", file_of(header_of("c", 5, false)), true,
         SaveError::OtherRules},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse(c.file, c.enhanced);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.want);
    }
}

TEST(Savefile, LoadsWithBytesAfterTheSessionButNotACutSession) {
    const SaveHeader h = header_of("g", 5);
    Bytes file = encode(h, full_session());
    const Bytes whole = file;
    file.insert(file.end(), {0xff, 0x00, 0x13});
    ASSERT_TRUE(load(file, true).has_value());
    EXPECT_EQ(load(file, true)->session, full_session());

    // One byte less cuts the pauses, the last field of the session, and leaves the header whole.
    const Bytes cut(whole.begin(), whole.end() - 1);
    ASSERT_TRUE(parse(cut, true).has_value());
    EXPECT_EQ(load(cut, true).error(), SaveError::TooShort);
}

TEST(SaveSession, ReaderChecks) {
    const auto read = [](Bytes b) { return codec::decode<SaveSession>(b); };
    // world [9], colour cycles, no music, view (0, 0), then the game kind
    const Bytes before_kind = {1, 9, 0, 0, 0, 0};
    // The bytes after the kind are valid and fixed, so a Campaign, which has an entry byte, and
    // the other two, which have none, must each consume exactly their own bytes for the rest to
    // decode.
    const auto with_kind = [&](std::initializer_list<std::uint8_t> kind) {
        Bytes b = before_kind;
        b.insert(b.end(), kind);
        b.insert(b.end(), {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
        return b;
    };
    EXPECT_EQ(read({5, 1, 2}).error(), codec::CodecError::EndOfInput);  // inside the world
    EXPECT_EQ(read({0, 0, 2}).error(), codec::CodecError::BadOptionTag);
    // Index 3 is one past the last game kind.
    EXPECT_EQ(read(with_kind({3})).error(), codec::CodecError::BadValue);
    EXPECT_EQ(read(with_kind({1}))->game_kind, GameKind(kinds::Custom{}));
    EXPECT_EQ(read(with_kind({2}))->game_kind, GameKind(kinds::Network{}));
    EXPECT_EQ(read(with_kind({0, 44}))->game_kind, GameKind(kinds::Campaign{44}));
    // 3 and 2 are the stored forms of -2 and 1: an odd number is negative, an even one is twice
    // the coordinate.
    const Bytes view_3_2 = {0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(read(view_3_2)->view, (Point{-2, 1}));
    // world, colour cycles, music, view, Custom, totals, marks, owners, then the clock
    const Bytes clock_too_long = {0, 0, 0, 0, 0, 1, 0, 0,    0,    0,    0,    0,
                                  0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0x10};
    // Four bytes carry 28 bits, so the fifth may add only four more; 0x10 is the fifth of them and
    // overflows 32 bits.
    EXPECT_EQ(read(clock_too_long).error(), codec::CodecError::BadVarint);
}

// A name of spaces alone becomes empty. "COM3 " turns into "com3_" because the space is removed
// before the comparison, while " aux" keeps its leading space and so is no device name.
TEST(CleanName, DeviceNamesAndTrailingSpaces) {
    const struct {
        const char* typed;
        const char* stem;
    } cases[] = {
        {"COM3 ", "com3_"}, {"COM10", "COM10"}, {"CONSOLE", "CONSOLE"},
        {"nul", "nul_"},    {"Lpt9", "lpt9_"},  {"My Game  ", "My Game"},
        {"   ", ""},        {"", ""},           {" aux", " aux"},
        {"con\t", "con\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_name(c.typed), c.stem) << c.typed;
}

// ---- Listing and files, through a store in memory

struct FakeStore : SaveStore {
    // Holds the listing order, which the map of contents would lose by sorting its keys.
    std::vector<std::string> order;
    std::map<std::string, Bytes> files;
    // Counts calls for a whole file. bytes_read adds up the bytes handed out by both kinds of
    // read.
    std::size_t whole_reads = 0;
    std::size_t bytes_read = 0;

    void add(std::string name, Bytes bytes) {
        order.push_back(name);
        files[std::move(name)] = std::move(bytes);
    }
    std::vector<std::string> list_folder() override { return order; }
    // Goes through read_data_head without a limit, so a whole read is also counted in bytes_read.
    IoResult<Bytes> read_data_file(std::string_view name) override {
        ++whole_reads;
        return read_data_head(name, SIZE_MAX);
    }
    IoResult<Bytes> read_data_head(std::string_view name, std::size_t limit) override {
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::unexpected(std::make_error_code(std::errc::io_error));
        // A file shorter than the limit is returned whole, and this is no error.
        const std::size_t n = std::min(limit, it->second.size());
        bytes_read += n;
        return Bytes(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Stores the bytes without touching the order, so a new name written this way is not listed;
    // add does both.
    WriteOutcome write_data_file(std::string_view name, std::span<const std::uint8_t> b) override {
        files[std::string(name)].assign(b.begin(), b.end());
        return WriteOutcome::Written;
    }
};

TEST(ListSaves, KeepsTheFirstHundredNewestFirst) {
    FakeStore store;
    SaveHeader multi = header_of("multi", 999);
    multi.kind = SaveKind::Multi;
    store.add("upper.SAV", file_of(header_of("upper", 3)));
    store.add("backup.sav.bak", file_of(header_of("backup", 3)));
    store.add("short.sa", file_of(header_of("short", 3)));
    store.add("\xff\xfe.sav", file_of(header_of("not utf-8", 3)));
    store.add("classic.sav", file_of(header_of("classic", 3, false)));
    // Good bytes under the wrong extension: the kind in the header must match as well, or this
    // save of time 999 would head the Single list.
    store.add("multi.sav", file_of(multi));
    store.add("multi.mlt", file_of(multi));
    store.add("damaged.sav", {'K', 'H', 'S', 'A', 'V', 'E', 0x1a, 0, 24, 0, 9});
    store.order.push_back("gone.sav");  // listed, but unreadable
    for (int i = 0; i < 150; ++i) {
        const std::string stem = fmt::format("s{:03}", i);
        store.add(stem + ".sav", file_of(header_of(stem, static_cast<std::uint64_t>(i % 7))));
    }

    const auto saves = list_saves(store, SaveKind::Single, true);
    ASSERT_EQ(saves.size(), 100u);
    // "upper" and s000 to s098: the first 100 kept in listing order, then newest first.
    std::vector<std::string> want;
    // Builds the expected order from time 6 down to 0. The hundred places go to "upper" and s000
    // to s098 before sorting, so s099 and later are absent whatever their time, and "upper"
    // precedes s003, the first numbered save of the same time.
    for (int t = 6; t >= 0; --t) {
        if (t == 3) want.push_back("upper");
        for (int i = 0; i < 99; ++i)
            if (i % 7 == t) want.push_back(fmt::format("s{:03}", i));
    }
    std::vector<std::string> got;
    for (const auto& s : saves) got.push_back(s.stem);
    EXPECT_EQ(got, want);
    const auto& upper =
        *std::find_if(saves.begin(), saves.end(), [](const auto& s) { return s.stem == "upper"; });
    // The stem loses the extension, the file name keeps its capitals, and the 9 comes from the
    // header.
    EXPECT_EQ(upper, (SaveListEntry{"upper", "upper.SAV", "upper", 3, 9}));

    const auto multis = list_saves(store, SaveKind::Multi, true);
    ASSERT_EQ(multis.size(), 1u);
    EXPECT_EQ(multis[0].file_name, "multi.mlt");
    const auto classics = list_saves(store, SaveKind::Single, false);
    ASSERT_EQ(classics.size(), 1u);
    EXPECT_EQ(classics[0].name, "classic");
}

TEST(ListSaves, ReadsHeadersNotWorlds) {
    FakeStore store;
    SaveSession big;
    big.world.assign(2 << 20, 0x55);
    store.add("big.sav", encode(header_of("big", 1), big));
    store.add("long name.sav", file_of(header_of(std::string(6000, 'n'), 2)));

    const auto saves = list_saves(store, SaveKind::Single, true);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].stem, "long name");  // its header runs past the head: read whole
    EXPECT_EQ(saves[1].stem, "big");
    // Only the long name may cause a whole read; a second one would mean that the 2 MiB world was
    // read too.
    EXPECT_EQ(store.whole_reads, 1u);
    // The long file is a little over 6,000 bytes and is counted twice, once for its head and once
    // whole. The bound leaves room for that and for the head of big.sav, but not for its world.
    EXPECT_LT(store.bytes_read, 20000u);
}

// ---- On disk

std::vector<std::uint8_t> disk_bytes(const std::filesystem::path& path) {
    // Reads the file directly, without the folder class under test. A file that cannot be opened
    // gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SaveFolder, WritesAndReadsBackSafely) {
    testkit::TempDir dir;
    DiskSaveFolder folder(dir / "Save");
    EXPECT_TRUE(folder.list_folder().empty());  // not made yet

    const Bytes first = encode(header_of("first", 1), full_session());
    ASSERT_TRUE(write_file(folder, "game", first).has_value());
    const auto loaded = read_file(folder, "game.sav", true);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->header.name, "first");

    // Killed between the temporary file and the rename: the old save is still whole.
    const Bytes second = encode(header_of("second", 2), full_session());
    // Makes the temporary file for the new save but does not rename it, so game.sav must keep its
    // old contents.
    ASSERT_TRUE(files::stage(dir / "Save", "game.sav", second).has_value());
    EXPECT_EQ(read_file(folder, "game.sav", true)->header.name, "first");
    const auto listed = list_saves(folder, SaveKind::Single, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].file_name, "game.sav");

    ASSERT_TRUE(write_file(folder, "game", second).has_value());
    EXPECT_EQ(read_file(folder, "game.sav", true)->header.name, "second");
    // Compares the whole file, since loading ignores bytes after the session and would not notice
    // extra ones.
    EXPECT_EQ(disk_bytes(dir / "Save" / "game.sav"), second);
}

TEST(SaveFolder, RefusesNamesOutsideTheFolder) {
    testkit::TempDir dir;
    DiskSaveFolder folder(dir / "Save");
    const Bytes bytes = file_of(header_of("x", 1));
    // These names would leave the folder, enter a subfolder or name a drive. Writing and reading
    // report them with different codes, each the one its dialog shows for a failed create or open.
    for (const char* name : {"../escape", "a/b", "a\\b", "/tmp/x", "C:x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_file(folder, name, bytes).error(), SaveError::CantCreate);
        EXPECT_EQ(read_file(folder, std::string(name) + ".sav", true).error(), SaveError::CantOpen);
    }
    // "../escape" joined to the Save folder would have produced this file.
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.sav"));
    EXPECT_EQ(read_file(folder, "missing.sav", true).error(), SaveError::CantOpen);
    EXPECT_EQ(read_file(folder, "..", true).error(), SaveError::CantOpen);
}

TEST(SaveFolder, ListsOnlyValidNamedFiles) {
    testkit::TempDir dir;
    // All entries with contents share these good bytes, so only the name or the type of an entry
    // can exclude it.
    const Bytes bytes = file_of(header_of("x", 1));
    dir.write("Save/ok.sav", bytes);
    dir.write("Save/\xff.sav", bytes);
    // A directory may carry a save's extension, and it must not be listed as one.
    std::filesystem::create_directories(dir / "Save" / "folder.sav");
    DiskSaveFolder folder(dir / "Save");
    const auto saves = list_saves(folder, SaveKind::Single, true);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].file_name, "ok.sav");
}

}  // namespace
}  // namespace kh::savefile
