/*
 * Checks how settings turn into text and back, and how the file functions behave when the disk
 * does not cooperate. The first tests work on strings alone: parse fills a Settings from text and
 * to_text writes it out again. The later ones go through read, which turns a file's text or a
 * FileError into settings plus messages, and through load and save, which work on real paths in a
 * temporary folder. A refused line or an unreadable file never stops the program here: the value
 * already held, or the defaults, stay in force.
 */
#include "client/core/settings.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "testkit/temp_dir.h"

namespace kh::settings {
namespace {

namespace fs = std::filesystem;

// Pinned byte for byte, so a new key, a changed default or another order of keys must be repeated
// here. The refused values in LinesOfTheFile fall back to these same numbers, such as 5 for
// game_speed and 75 for music_volume.
const std::string_view kDefaultTop =
    "game_speed=5\nmouse_scroll=4\nkey_scroll=4\nmusic_volume=75\ndigital_volume=100\nnext_tip=0\n"
    "bits=199503\nmp_name=\nmp_method=1\nmp_answer=0\nmp_address=\nmp_port=6112\nupdate_check=1\n"
    "move_notice_seen=0\ntouch_help_seen=0\nfullscreen=0\nmouse_lock=1\n";

// Binary mode keeps the bytes comparable with to_text exactly. A file that can't be opened reads
// as an empty string, not as an error.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the direct entries, folders included, without descending. It throws when the folder does
// not exist, so call it only once something has created the folder.
std::size_t files_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(Settings, TheDefaultFile) {
    const std::string text = Settings::defaults().to_text();
    // This has to be an ASSERT: substr below throws when the text is shorter than the prefix it
    // skips.
    ASSERT_TRUE(text.starts_with(kDefaultTop));
    const std::string_view rest = std::string_view(text).substr(kDefaultTop.size());
    EXPECT_TRUE(rest.starts_with("[extras]\n# health-bars: "));
    EXPECT_EQ(rest, extras::write_section(extras::defaults()));
    // Empty mods and keys sections are left out altogether, header included, while the extras
    // section is written even at its defaults.
    EXPECT_EQ(text.find("[mods]"), std::string::npos);
    EXPECT_EQ(text.find("[keys]"), std::string::npos);
    EXPECT_EQ(Settings::parse(""), Settings::defaults());
    EXPECT_EQ(Settings::parse(text), Settings::defaults());
}

TEST(Settings, WriteThenReadKeepsEveryField) {
    Settings s;
    // The plain fields up to mouse_lock each get a value other than their default; a field that
    // to_text or parse forgot would come back as the default and break the comparison.
    s.game_speed = 8;
    s.mouse_scroll = 0;
    s.key_scroll = 6;
    s.music_volume = 0;
    s.digital_volume = 33;
    // The largest 32-bit unsigned value, which a signed or narrower conversion on the way would
    // spoil.
    s.next_tip = 4294967295u;
    s.bits = 0;
    // Eleven characters in twelve bytes, since the umlaut takes two. Twelve characters are refused
    // further down, so this name survives only if the limit counts characters.
    s.mp_name = "K\xc3\xa4pt'n Ahab";
    s.mp_method = 2;
    s.mp_answer = true;
    s.mp_address = "[::1]:6112";
    // The port is kept as text: the plus sign and the leading zeros must come back, not the number
    // 80.
    s.mp_port = "+0080";
    s.update_check = false;
    s.move_notice_seen = true;
    s.touch_help_seen = true;
    s.fullscreen = true;
    s.mouse_lock = false;
    // The value has to suit the kind of the row, or parse would refuse it. A choice gets its last
    // index: with four choices that is 3.
    for (const extras::Row& row : extras::catalogue())
        s.extras[row.index] = row.kind == extras::Kind::Percent  ? 42
                              : row.kind == extras::Kind::Switch ? 1
                                                                 : row.choice_count - 1;
    s.mods = {"My Mod", "hd-2.0"};
    // The comment and the line that means nothing are part of the key map too, and must reach the
    // file again. The warnings are copied along because parse fills in its own for the settings
    // read back.
    auto keys = keymap::parse(std::vector<std::string>{"# mine", "pause=ctrl+j", "bogus"});
    s.key_map = keys.map;
    s.key_warnings = keys.warnings;

    const Settings back = Settings::parse(s.to_text());
    EXPECT_EQ(back, s);
    EXPECT_EQ(back.to_text(), s.to_text());
    EXPECT_TRUE(
        s.to_text().ends_with("[mods]\nMy Mod\nhd-2.0\n[keys]\n# mine\npause=ctrl+j\nbogus\n"));
}

// Each case is parsed by itself, so what a refused line leaves behind is the default unless an
// earlier line of the same text had set the field.
TEST(Settings, LinesOfTheFile) {
    // `what` names the case when it fails. `holds` is a std::function so that one array can store
    // lambdas of different types.
    struct Case {
        const char* what;
        std::string text;
        std::function<bool(const Settings&)> holds;
    };
    // The pairs sit on either side of a limit: scroll 6 is taken and 7 refused, volume 100 taken
    // and 101 refused. The overflowing speed is 2^32 + 3, which would wrap to a valid 3 in 32
    // bits, so a result of 5 proves that it was refused. The switches take 0 and 1; words such as
    // "no", "yes" or "false" leave them as they were.
    const Case cases[] = {
        {"blanks around =", "  game_speed =  3  \n", [](auto& s) { return s.game_speed == 3; }},
        {"speed 9", "game_speed=9", [](auto& s) { return s.game_speed == 5; }},
        {"speed -1", "game_speed=-1", [](auto& s) { return s.game_speed == 5; }},
        {"speed 3x", "game_speed=3x", [](auto& s) { return s.game_speed == 5; }},
        {"speed +2", "game_speed=+2", [](auto& s) { return s.game_speed == 2; }},
        {"an overflowing number", "game_speed=4294967299",
         [](auto& s) { return s.game_speed == 5; }},
        {"scroll 6", "mouse_scroll=6", [](auto& s) { return s.mouse_scroll == 6; }},
        {"scroll 7", "mouse_scroll=7", [](auto& s) { return s.mouse_scroll == 4; }},
        {"volume 100", "music_volume=100", [](auto& s) { return s.music_volume == 100; }},
        {"volume 101", "music_volume=101", [](auto& s) { return s.music_volume == 75; }},
        {"bits at the top", "bits=4294967295", [](auto& s) { return s.bits == 4294967295u; }},
        {"bits past the top", "bits=4294967296", [](auto& s) { return s.bits == 199503u; }},
        {"mouse_lock=no stays on", "mouse_lock=no", [](auto& s) { return s.mouse_lock; }},
        {"mouse_lock=0 turns it off", "mouse_lock=0", [](auto& s) { return !s.mouse_lock; }},
        {"fullscreen=yes stays off", "fullscreen=yes", [](auto& s) { return !s.fullscreen; }},
        {"fullscreen=1", "fullscreen=1", [](auto& s) { return s.fullscreen; }},
        {"update_check=false stays on", "update_check=false",
         [](auto& s) { return s.update_check; }},
        {"mp_port +80 kept", "mp_port=+80", [](auto& s) { return s.mp_port == "+80"; }},
        {"mp_port 70000", "mp_port=70000", [](auto& s) { return s.mp_port == "6112"; }},
        {"mp_port empty", "mp_port=", [](auto& s) { return s.mp_port == "6112"; }},
        {"mp_port -1", "mp_port=-1", [](auto& s) { return s.mp_port == "6112"; }},
        {"mp_method 2", "mp_method=2", [](auto& s) { return s.mp_method == 2; }},
        {"mp_method 3", "mp_method=3", [](auto& s) { return s.mp_method == 1; }},
        {"a 12-character name after an empty one", "mp_name=\nmp_name=Abcdefghijkl",
         [](auto& s) { return s.mp_name.empty(); }},
        {"11 characters counted, not bytes",
         "mp_name="
         "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
         [](auto& s) { return utf8::length(s.mp_name) == 11; }},
        {"an address with a space", "mp_address=10.0.0.1 x",
         [](auto& s) { return s.mp_address.empty(); }},
        {"a 64-character address", "mp_address=" + std::string(64, 'a'),
         [](auto& s) { return s.mp_address.empty(); }},
        {"a 63-character address", "mp_address=" + std::string(63, 'a'),
         [](auto& s) { return s.mp_address.size() == 63; }},
        {"a later line wins", "game_speed=1\ngame_speed=2",
         [](auto& s) { return s.game_speed == 2; }},
        {"a later bad line does not", "game_speed=1\ngame_speed=x",
         [](auto& s) { return s.game_speed == 1; }},
        {"unknown keys and lines without =", "colour=red\nhello\nGame_speed=1",
         [](auto& s) { return s == Settings::defaults(); }},
        {"a preference after [keys] is a key line", "[keys]\ngame_speed=3",
         [](auto& s) {
             // Inside [keys] the text is a key line whatever it looks like, so the speed stays at
             // 5 and the line is stored as it stands.
             return s.game_speed == 5 &&
                    s.key_map.lines == std::vector<std::string>{"game_speed=3"};
         }},
        {"any other header goes back to the top", "[keys]\n[top]\ngame_speed=3",
         [](auto& s) { return s.game_speed == 3 && s.key_map.lines.empty(); }},
        {"[Keys] is not the keys section", "[Keys]\npause=ctrl+j\ngame_speed=3",
         [](auto& s) { return s.game_speed == 3 && s.key_map.lines.empty(); }},
        {"[keys] with more text", "[keys] mine\npause=ctrl+j",
         [](auto& s) { return s.key_map.lines.empty(); }},
        {"mods de-duplicated", "[mods]\nmymod\nMyMod\n# comment\n.hidden\n\nother one",
         [](auto& s) {
             // "MyMod" counts as a repeat of "mymod", because case is ignored, and the first
             // spelling stays. Comments, names with a leading dot and blank lines are dropped, but
             // a space within a name is kept.
             return s.mods == std::vector<std::string>{"mymod", "other one"};
         }},
        {"extras value rules", "[extras]\nhealth-bars = always\nidle-worker=yes\nvolume-music=+50",
         [](auto& s) { return s.extras[0] == 3 && s.extras[1] == 1 && s.extras[7] == 50; }},
        {"extras refused",
         "[extras]\nhealth-bars=Always\nHealth-bars=selected\nvolume-music=101\nidle-worker",
         [](auto& s) { return s.extras == extras::defaults(); }},
        {"an extra at the top is unknown", "health-bars=always",
         [](auto& s) { return s.extras[0] == 0; }},
        {"CRLF", "game_speed=3\r\n[mods]\r\nmine\r\n[keys]\r\npause=ctrl+j\r\n",
         [](auto& s) {
             // A carriage return left on a line would show here, for instance as a mod called
             // "mine\r" or as a key warning.
             return s.game_speed == 3 && s.mods == std::vector<std::string>{"mine"} &&
                    s.key_map.lines == std::vector<std::string>{"pause=ctrl+j"} &&
                    s.key_warnings.empty();
         }},
        {"key warnings are kept", "[keys]\njump=x",
         [](auto& s) {
             return s.key_warnings ==
                    std::vector<std::string>{
                        "\"jump\" is not an action name (see docs/design/extras.md)"};
         }},
    };
    // EXPECT, not ASSERT, so one failing case does not hide those after it.
    for (const Case& c : cases) EXPECT_TRUE(c.holds(Settings::parse(c.text))) << c.what;
}

// Blanks around a line and empty lines go, but the blanks around the equals sign stay as typed.
// The second line for pause is kept as well, although the action already has one.
TEST(Settings, KeyLinesAreWrittenBackKept) {
    const Settings s = Settings::parse("[keys]\n\n   # mine\n  pause = ctrl+j  \n\npause=x\n");
    EXPECT_TRUE(s.to_text().ends_with("[keys]\n# mine\npause = ctrl+j\npause=x\n"));
    // With nothing but blank lines in the section no key line is left, so the header is not
    // written either.
    EXPECT_EQ(Settings::parse("[keys]\n\n  \n").to_text().find("[keys]"), std::string::npos);
}

TEST(SettingsFile, LoadingTellsWhatItFound) {
    // A missing file is the normal state before the first save, so it gives the defaults without a
    // message, unlike the other read errors tested below.
    const Loaded missing = read(std::unexpected(
        FileError{"reading x", std::make_error_code(std::errc::no_such_file_or_directory)}));
    EXPECT_EQ(missing.settings, Settings::defaults());
    EXPECT_TRUE(missing.messages.empty());

    // The first line fails on its modifier and is quoted as typed. The second is understood, hence
    // the spelling Ctrl+S, but clashes with a key that another action holds.
    const Loaded keys = read(std::string("[keys]\npause=meta+x\nsave-game=ctrl+s\n"));
    EXPECT_EQ(keys.messages,
              (std::vector<std::string>{
                  "settings: [keys] pause=meta+x: \"meta\" is not ctrl, alt or shift",
                  "settings: [keys] save-game=Ctrl+S: Ctrl+S is already used by toggle-sounds; the "
                  "line is ignored"}));

    // A byte that is not UTF-8 keeps the rest of the file and says so.
    const Loaded latin1 = read(std::string("game_speed=2\nmp_name=Ren\xe9\n"));
    EXPECT_EQ(latin1.settings.game_speed, 2);
    // The lone byte e9 becomes U+FFFD, which takes three bytes in UTF-8; the letters before it
    // stay.
    EXPECT_EQ(latin1.settings.mp_name, "Ren\xef\xbf\xbd");
    ASSERT_EQ(latin1.messages.size(), 1u);
    EXPECT_TRUE(latin1.messages[0].starts_with("settings: "));
}

// A path that is no readable file gives the defaults and one line saying why; nothing
// throws and nothing waits.
TEST(SettingsFile, AFolderADeviceOrAFifoGivesTheDefaultsWithOneLine) {
    testkit::TempDir dir;
    const fs::path fifo = dir / "fifo.txt";
    // Nobody opens the other end of the pipe, so a plain blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte more than 1 MiB, 1,048,577 in all. The text is nothing but '#', so it is the size
    // that gets it refused.
    const fs::path big = dir.write("big.txt", std::string((1u << 20) + 1, '#'));
    // /dev/zero never comes to an end, so reading until the end of the file would not return.
    for (const fs::path& path : {dir.path(), fs::path("/dev/zero"), fifo, big}) {
        SCOPED_TRACE(path.string());
        const Loaded loaded = read(read_file(path));
        EXPECT_EQ(loaded.settings, Settings::defaults());
        ASSERT_EQ(loaded.messages.size(), 1u);
        EXPECT_TRUE(loaded.messages[0].starts_with("settings: reading " + path.string() + ": "))
            << loaded.messages[0];
        EXPECT_TRUE(loaded.messages[0].ends_with("; using the defaults")) << loaded.messages[0];
        // The capture has to start before load, which prints the messages that read only returns.
        // Both routes must give the same line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(load(path), Settings::defaults());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), loaded.messages[0] + "\n");
    }
}

TEST(SettingsFile, SaveAndLoad) {
    testkit::TempDir dir;
    // The folder "user" does not exist yet: load must cope with that, and save has to create it.
    const fs::path file = dir / "user" / "settings.txt";
    EXPECT_EQ(load(file), Settings::defaults());

    Settings s;
    s.game_speed = 2;
    s.mods = {"hd"};
    ASSERT_TRUE(save(s, file));
    EXPECT_EQ(contents(file), s.to_text());
    EXPECT_EQ(load(file), s);

    s.game_speed = 7;
    ASSERT_TRUE(save(s, file));
    EXPECT_EQ(load(file).game_speed, 7);
    // Still one entry after two saves: the second replaced the file and left no helper file beside
    // it.
    EXPECT_EQ(files_in(file.parent_path()), 1u);
}

TEST(SettingsFile, AFailedWriteSaysSoAndKeepsTheOldFile) {
    testkit::TempDir dir;
    const fs::path file = dir / "settings.txt";
    const std::string old = "game_speed=1\n";
    dir.write("settings.txt", old);

    // The disk fills up in the middle of the write.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. Once it is
    // ignored, the write fails with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops; the hard one stays, so the process may raise the limit again
    // without privileges.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // At most 100 of the 1000 bytes fit, so the failure comes after the writing has begun.
    const auto written = write_file(file, std::string(1000, 'x'));
    // Restored before the first check: a failing ASSERT returns at once and would leave the limit
    // on for later tests and their output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().doing.starts_with("writing "));
    // The old text is whole and no half-written file lies next to it.
    EXPECT_EQ(contents(file), old);
    EXPECT_EQ(files_in(dir.path()), 1u);

    // The folder can't be made: a file stands in its place.
    testing::internal::CaptureStderr();
    // save reports by itself on stderr and returns false, where write_file hands the error to its
    // caller.
    EXPECT_FALSE(save(Settings::defaults(), dir / "settings.txt" / "settings.txt"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("can't write the settings: creating ")) << said;
    EXPECT_EQ(contents(file), old);
}

}  // namespace
}  // namespace kh::settings
