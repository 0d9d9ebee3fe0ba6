/*
 * Checks saved-game files from their bytes up to a real folder: the layout that encode writes, the
 * refusals of parse and load, the choice and order of list_saves, and reading and writing on disk.
 * Small builders make a known header and session and turn them into a file, which the tests then
 * cut, patch or extend before reading it back. Listing rules run against a storage in memory whose
 * order the test controls, because the result depends on that order. The disk tests each work in a
 * temporary folder of their own, so no test relies on another having run.
 */
#include "client/savefile/savefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/host/folders.h"
#include "testkit/folders.h"
#include "testkit/temp_dir.h"

namespace kh::savefile {
namespace {

using Bytes = codec::Buffer;

// The rule set goes into both the header flag and the setup, so the two agree in the files built
// here. The seed uses all 32 bits, and world_flag 9 is the value that the listing test later
// expects in its entry. The kind stays Single unless a test changes it.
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

// Gives each field a value other than its default, so a field lost in encoding shows up as a
// difference. video_shown is present with value 0, which must come back as 0 and not as absent.
// The clock is above 2147483647, so it survives only as an unsigned 32-bit value.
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

// With the default session this is still a complete file, only with an empty world and no optional
// values, which is enough for tests that look at the header.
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

// Compares with bytes written out by hand. A round trip alone would still pass if the writer and
// the reader changed in the same way, yet older files would stop loading.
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
    // A coordinate is stored with its sign in the lowest bit, so -2 becomes 3 and 1 becomes 2 in
    // the expected bytes.
    s.view = {-2, 1};
    s.game_kind = kinds::Campaign{4};
    s.campaign_total = 300;
    s.mission_start_total = 1;
    s.act_shown = 2;
    s.start_owners = {1, 2, 3, 4, 5, 6, 7, 8};
    s.clock_ms = 1000;
    s.pauses_left = std::array<std::uint8_t, 16>{};
    s.pauses_left->fill(3);

    // The version is two bytes with the low one first, so 24 is written as 24, 0.
    Bytes want = {'K', 'H', 'S', 'A', 'V', 'E', 0x1a, 0x00, 24, 0};
    // A string is its length and then its characters. 300 takes two bytes, seven bits at a time
    // from the low end: 0xac holds 44 plus the continue bit, 0x02 holds 2, and 44 + 2 * 128 = 300.
    // The setup is 0, 5, 1: first alternative, campaign 5, Enhanced.
    want.insert(want.end(), {1, 'a', 0xac, 0x02, 1, 0, 1, 'm', 0, 5, 1, 7, 9});  // header
    // World length and bytes, colour cycles, music present with 3, view 3 and 2, game kind 0 with
    // entry 4, the totals 300 and 1, act present with 2, and a final 0 for the absent video.
    want.insert(want.end(), {2, 1, 2, 0x05, 1, 3, 3, 2, 0, 4, 0xac, 0x02, 1, 1, 2, 0});
    // The eight owners have no length in front, because the array size is fixed. Then come the
    // clock, present with 1000 as 0xe8, 0x07, and the tag that says the pauses are present.
    want.insert(want.end(), {1, 2, 3, 4, 5, 6, 7, 8, 1, 0xe8, 0x07, 1});
    want.insert(want.end(), 16, 3);
    EXPECT_EQ(encode(h, s), want);
}

// The order of the checks decides which error a player sees when a file is wrong in more than one
// way, so several cases here fail more than one check.
TEST(Savefile, ParseRefusesInItsCheckOrder) {
    const Bytes good = file_of(header_of("g", 5));
    const auto prefix = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
    Bytes version_23 = good;
    // Offset 8 is the low byte of the version, right after the eight bytes of the magic.
    version_23[8] = 23;
    Bytes kind_3 = file_of(header_of("g", 5));
    // name (2 bytes), saved_at (1), enhanced (1) come first; then the kind.
    kind_3[10 + 4] = 3;
    // A short file that agrees with the magic as far as it goes is TooShort, while one that
    // differs, or is empty, is NotSaved. Version 23 is cut after ten bytes to show that the
    // version is judged before the missing header. A kind of 3 is outside the three values, so the
    // header does not decode and that also counts as TooShort.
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

    // Drops the last of the sixteen pauses. parse stops at the end of the header and still
    // succeeds, so only load can notice the cut.
    const Bytes cut(whole.begin(), whole.end() - 1);
    ASSERT_TRUE(parse(cut, true).has_value());
    EXPECT_EQ(load(cut, true).error(), SaveError::TooShort);
}

TEST(SaveSession, ReaderChecks) {
    const auto read = [](Bytes b) { return codec::decode<SaveSession>(b); };
    // world [9], colour cycles, no music, view (0, 0), then the game kind
    const Bytes before_kind = {1, 9, 0, 0, 0, 0};
    // Puts the kind between a fixed start and a fixed end: two zero totals, two absent marks,
    // eight owners, no clock and no pauses. Only the kind can then make the record fail.
    const auto with_kind = [&](std::initializer_list<std::uint8_t> kind) {
        Bytes b = before_kind;
        b.insert(b.end(), kind);
        b.insert(b.end(), {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
        return b;
    };
    // The world claims five bytes but two follow.
    EXPECT_EQ(read({5, 1, 2}).error(), codec::CodecError::EndOfInput);  // inside the world
    // An empty world and no colour cycles lead to the music tag, which may be 0 or 1 but not 2.
    EXPECT_EQ(read({0, 0, 2}).error(), codec::CodecError::BadOptionTag);
    // The three game kinds have the indexes 0 to 2, so 3 names none of them.
    EXPECT_EQ(read(with_kind({3})).error(), codec::CodecError::BadValue);
    EXPECT_EQ(read(with_kind({1}))->game_kind, GameKind(kinds::Custom{}));
    EXPECT_EQ(read(with_kind({2}))->game_kind, GameKind(kinds::Network{}));
    EXPECT_EQ(read(with_kind({0, 44}))->game_kind, GameKind(kinds::Campaign{44}));
    const Bytes view_3_2 = {0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(read(view_3_2)->view, (Point{-2, 1}));
    // world, colour cycles, music, view, Custom, totals, marks, owners, then the clock
    const Bytes clock_too_long = {0, 0, 0, 0, 0, 1, 0, 0,    0,    0,    0,    0,
                                  0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff, 0x10};
    // The clock's fifth byte carries bits 28 and up, so 0x10 would set bit 32, which a 32-bit
    // value cannot hold. The highest fifth byte that fits is 0x0f.
    EXPECT_EQ(read(clock_too_long).error(), codec::CodecError::BadVarint);
}

// Trailing spaces go before the device names are compared, so "COM3 " is caught. A match ignores
// case and comes back in lower case with "_", while other names keep their case. Only whole names
// match: COM10 and CONSOLE pass unchanged, as do a leading space and a trailing tab.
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

// ---- Listing and files, through a storage in memory

// The save folder in memory, listed in the order the files were added; the storage's
// other operations are not used here.
struct FakeStorage final : storage::Storage {
    // Kept apart from the map, which would sort the names; a name can also be put here alone to
    // stand for a file that is listed but cannot be read.
    std::vector<std::string> order;
    std::map<std::string, Bytes> files;

    void add(std::string name, Bytes bytes) {
        // The name is copied here before the next line moves it away.
        order.push_back(name);
        files[std::move(name)] = std::move(bytes);
    }

    std::vector<std::string> list_folder() const override { return order; }
    IoResult<Bytes> read_data_file(std::string_view name) const override {
        const auto it = files.find(std::string(name));
        if (it == files.end()) return std::unexpected(std::make_error_code(std::errc::io_error));
        return it->second;
    }
    // Fails in all cases, so tests that write a save use the storage on disk.
    storage::WriteOutcome write_data_file(std::string_view,
                                          std::span<const std::uint8_t>) const override {
        return storage::WriteOutcome::Failed;
    }

    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view) const override {
        return nullptr;
    }
    IoResult<std::optional<Bytes>> read_if_exists(const std::filesystem::path&) const override {
        return std::nullopt;
    }
    std::vector<std::string> list_maps() const override { return {}; }
    std::shared_ptr<const mods::ModSet> mod_set() const override { return nullptr; }
    std::vector<mods::ModInfo> mods() const override { return {}; }
    IoResult<void> remove_data_file(std::string_view) const override { return {}; }
    IoResult<Bytes> read_settings() const override { return Bytes{}; }
    IoResult<void> write_settings(std::span<const std::uint8_t>) const override { return {}; }
    std::filesystem::path make_settings_folder() const override { return {}; }
    bool user_file_exists(std::string_view) const override { return false; }
    IoResult<void> write_user_file(std::string_view, std::span<const std::uint8_t>) const override {
        return {};
    }
    IoResult<void> write_replay(std::string_view, std::span<const std::uint8_t>) const override {
        return {};
    }
    IoResult<std::string> save_received_map(std::string_view, std::uint64_t,
                                            std::span<const std::uint8_t>) const override {
        return std::string();
    }
    std::uint64_t now_unix() const override { return 0; }
};

TEST(ListSaves, KeepsTheFirstHundredNewestFirst) {
    FakeStorage store;
    SaveHeader multi = header_of("multi", 999);
    multi.kind = SaveKind::Multi;
    store.add("upper.SAV", file_of(header_of("upper", 3)));
    store.add("backup.sav.bak", file_of(header_of("backup", 3)));
    store.add("short.sa", file_of(header_of("short", 3)));
    // The contents are a good save; only the name, which is not UTF-8, keeps it out.
    store.add("\xff\xfe.sav", file_of(header_of("not utf-8", 3)));
    store.add("classic.sav", file_of(header_of("classic", 3, false)));
    // The extension says Single but the header says Multi, so it belongs to neither list. With
    // time 999 it would come first if it slipped in.
    store.add("multi.sav", file_of(multi));
    store.add("multi.mlt", file_of(multi));
    // The header's name claims nine characters and the file ends there.
    store.add("damaged.sav", {'K', 'H', 'S', 'A', 'V', 'E', 0x1a, 0, 24, 0, 9});
    store.order.push_back("gone.sav");  // listed, but unreadable
    // Times repeat every seven saves, which gives many equal times to test that ties keep the
    // folder's order.
    for (int i = 0; i < 150; ++i) {
        const std::string stem = fmt::format("s{:03}", i);
        store.add(stem + ".sav", file_of(header_of(stem, static_cast<std::uint64_t>(i % 7))));
    }

    const auto saves = list_saves(store, SaveKind::Single, true);
    ASSERT_EQ(saves.size(), 100u);
    // "upper" and s000 to s098: the first 100 kept in listing order, then newest first.
    std::vector<std::string> want;
    // The limit applies before the sort: s104 has time 6 but is past the first hundred, so it is
    // missing although older saves are shown. "upper" was added before the numbered saves and so
    // leads those of time 3.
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
    // The extension matched in spite of its capitals, and file_name keeps them, since that is the
    // name needed to open the file.
    EXPECT_EQ(upper, (SaveListEntry{"upper", "upper.SAV", "upper", 3, 9}));

    const auto multis = list_saves(store, SaveKind::Multi, true);
    ASSERT_EQ(multis.size(), 1u);
    EXPECT_EQ(multis[0].file_name, "multi.mlt");
    const auto classics = list_saves(store, SaveKind::Single, false);
    ASSERT_EQ(classics.size(), 1u);
    EXPECT_EQ(classics[0].name, "classic");
}

TEST(ListSaves, ReadsLongHeaders) {
    FakeStorage store;
    SaveSession big;
    // A world of 2 MiB reaches far past kHeaderReadBytes, and the save must be listed all the
    // same.
    big.world.assign(2 << 20, 0x55);
    store.add("big.sav", encode(header_of("big", 1), big));
    // A name of 6000 characters still fits within the 64 KiB that the listing reads, so it must
    // come back unshortened.
    store.add("long name.sav", file_of(header_of(std::string(6000, 'n'), 2)));

    const auto saves = list_saves(store, SaveKind::Single, true);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].stem, "long name");
    EXPECT_EQ(saves[0].name, std::string(6000, 'n'));
    EXPECT_EQ(saves[1].stem, "big");
}

// ---- On disk

using testkit::folders_in;

TEST(SavedGamesOnDisk, WriteReadAndList) {
    testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const storage::DiskStorage storage(folders);
    EXPECT_TRUE(list_saves(storage, SaveKind::Single, true).empty());  // no folder yet

    const Bytes first = encode(header_of("first", 1), full_session());
    ASSERT_TRUE(write_file(storage, "game", first).has_value());
    const auto loaded = read_file(storage, "game.sav", true);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (Loaded{header_of("first", 1), full_session()}));

    // A write killed between its temporary file and the rename leaves that file behind,
    // half-written; the old save still loads, the listing passes the leftover by, and the
    // next write of the name clears it (its writer, process 0x7ffffffe, is gone).
    const Bytes second = encode(header_of("second", 2), full_session());
    testkit::TempDir scratch;
    const std::string leftover_name =
        storage::temporary_prefix("game.sav") + "7ffffffe-00000001.tmp";
    // Half of the new save, placed under the name that a write of game.sav would give its
    // temporary file.
    const auto leftover = scratch.write(leftover_name, std::span(second).first(second.size() / 2));
    std::filesystem::copy_file(leftover, folders.save / leftover.filename());
    EXPECT_EQ(read_file(storage, "game.sav", true)->header.name, "first");
    const auto listed = list_saves(storage, SaveKind::Single, true);
    // The leftover ends in ".tmp", so its extension matches no kind of save.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].file_name, "game.sav");

    ASSERT_TRUE(write_file(storage, "game", second).has_value());
    EXPECT_EQ(read_file(storage, "game.sav", true)->header.name, "second");
    EXPECT_FALSE(std::filesystem::exists(folders.save / leftover_name));
}

TEST(SavedGamesOnDisk, RefuseNamesOutsideTheSaveFolder) {
    testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const storage::DiskStorage storage(folders);
    const Bytes bytes = file_of(header_of("x", 1));
    // Covers a parent folder, a subfolder with either slash, an absolute path and a drive prefix.
    // The backslash and the colon are refused too, although a POSIX file name may contain them.
    for (const char* name : {"../escape", "a/b", "a\\b", "/tmp/x", "C:x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_file(storage, name, bytes).error(), SaveError::CantCreate);
        EXPECT_EQ(read_file(storage, std::string(name) + ".sav", true).error(),
                  SaveError::CantOpen);
    }
    // This is where "../escape" would have landed if it had been joined to the save folder.
    EXPECT_FALSE(std::filesystem::exists(folders.save.parent_path() / "escape.sav"));
    EXPECT_EQ(read_file(storage, "missing.sav", true).error(), SaveError::CantOpen);
    EXPECT_EQ(read_file(storage, "..", true).error(), SaveError::CantOpen);
}

// Files under save names that are no saves, or cut short, are passed by at once.
TEST(SavedGamesOnDisk, TheListingReadsHeadersOnlyAndPassesOddFilesBy) {
    testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const storage::DiskStorage storage(folders);
    SaveSession session;
    session.world.assign(100'000, 0x33);
    const Bytes whole = encode(header_of("whole", 5), session);
    // Written first because this also makes the save folder, which the FIFO, the link and the
    // sparse file below need.
    ASSERT_TRUE(write_file(storage, "whole", whole).has_value());
    const Bytes header_only = [] {
        Bytes b = file_of(header_of("cut", 5));
        SaveSession empty;
        // The length of an empty session is exactly what file_of put after the header, so taking
        // it off leaves the magic, the version and the header.
        const Bytes session_bytes = codec::encode(empty);
        b.resize(b.size() - session_bytes.size());  // cut right after the header
        return b;
    }();
    dir.write("user/cut.sav", header_only);
    // The header is intact and about half of the 100,000 world bytes are there, so decoding the
    // header alone would not reveal the cut.
    dir.write("user/cut-world.sav", std::span(whole).first(whole.size() / 2));
    // Opening a FIFO to read normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo((folders.save / "fifo.sav").c_str(), 0600), 0);
    // A device that never ends: reading it to the end would not return.
    std::filesystem::create_symlink("/dev/zero", folders.save / "zero.sav");
    {
        const int fd = ::open((folders.save / "huge.sav").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GiB of nothing, sparse
        ::close(fd);
    }
    const auto listed = list_saves(storage, SaveKind::Single, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "whole");
    for (const char* name : {"cut.sav", "cut-world.sav", "fifo.sav", "zero.sav", "huge.sav"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_file(storage, name, true).has_value());
    }
}

TEST(SavedGamesOnDisk, ASaveNameThatIsNotUtf8IsRefused) {
    testkit::TempDir dir;
    const storage::DiskStorage storage(folders_in(dir.path()));
    // 0xe9 is e acute in Latin-1, but in UTF-8 it starts a longer sequence that is not completed
    // here.
    EXPECT_EQ(write_file(storage, "Ren\xe9", file_of(header_of("x", 1))).error(),
              SaveError::CantCreate);
    // Nothing may be left behind under a changed name either.
    EXPECT_TRUE(list_saves(storage, SaveKind::Single, true).empty());
    // The same letter in proper UTF-8 is accepted, so the refusal concerns the encoding and not
    // letters outside ASCII.
    EXPECT_TRUE(write_file(storage, "Ren\xc3\xa9", file_of(header_of("x", 1))).has_value());
    EXPECT_EQ(list_saves(storage, SaveKind::Single, true).size(), 1u);
}

}  // namespace
}  // namespace kh::savefile
