/*
 * Checks how mod names, descriptions, file lists, map names, fingerprints and tags come out,
 * mostly against real files written to a temporary folder. The rules that need no disk, such as
 * the name rule and the mod.toml subset, run through tables of cases instead. Disk tests write a
 * small mods folder, turn it into active mods with load_mods, often by way of a shared ModSet, and
 * then ask that set for map names or its fingerprint. A set fixes its fingerprint at the first
 * request, so a test that changes files on disk must build a new set to see the change. The
 * file-list test makes links and a fifo, so it needs a POSIX system.
 */
#include "formats/mods.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "base/fnv.h"
#include "formats/install.h"
#include "testkit/temp_dir.h"

namespace kh::mods {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using Names = std::vector<std::string>;

std::vector<std::string> folder_names(const std::vector<Mod>& mods) {
    std::vector<std::string> names;
    for (const Mod& m : mods) names.push_back(m.folder_name);
    return names;
}

// A failed load is reported but does not stop the test, which goes on with an empty set. ModSet
// can be neither copied nor moved, because its once-flag cannot be, so it is built in place behind
// the shared pointer.
std::shared_ptr<const ModSet> set_of(const fs::path& mods_folder, const Names& names) {
    auto mods = load_mods(mods_folder, names);
    EXPECT_TRUE(mods) << message(mods.error());
    return std::make_shared<const ModSet>(mods ? std::move(*mods) : std::vector<Mod>{});
}

TEST(Mods, TagsOnTheWire) {
    const std::vector<ModTag> tags = {{"bigmaps", "1.2"}, {"fast", ""}};
    codec::Buffer out;
    codec::write_mod_tags(out, tags);
    // The count 2 comes first, then each string as its length and its bytes: 7 for "bigmaps", 3
    // for "1.2", 4 for "fast". An empty version still takes its length byte, 0.
    EXPECT_EQ(out, (codec::Buffer{2, 7, 'b', 'i', 'g', 'm', 'a', 'p', 's', 3, '1', '.', '2', 4, 'f',
                                  'a', 's', 't', 0}));
    // The hand-called writer and the generic encoding of the same vector must agree byte for byte,
    // or the two ways of sending tags would drift apart.
    EXPECT_EQ(out, codec::encode(tags));
}

TEST(Mods, NameRule) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The pairs stand on both sides of each limit: 48 bytes pass and 49 fail, a dot inside passes
    // and one at either end fails. Path separators, a drive colon, a wildcard, a tab and bytes
    // above ASCII are refused wherever they stand.
    const Case cases[] = {
        {"a", true},      {"Two Words 2", true},
        {"my.mod", true}, {"my-mod", true},
        {"my_mod", true}, {std::string(48, 'x'), true},
        {"", false},      {std::string(49, 'x'), false},
        {" lead", false}, {"trail ", false},
        {".lead", false}, {"trail.", false},
        {"a/b", false},   {"a\\b", false},
        {"a:b", false},   {"caf\xc3\xa9", false},
        {"a*b", false},   {"tab\tname", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << '"' << c.name << '"';
}

TEST(Mods, ErrorTextsQuoteTheName) {
    // Quotes, backslashes, tab, carriage return and line feed come out escaped, so a bad name
    // stays on one line of the message. The forward slash is left as it is.
    EXPECT_EQ(message(ModError{ModError::Kind::BadName, "a/\"b\"\\c\td\r\n"}),
              "\"a/\\\"b\\\"\\\\c\\td\\r\\n\" is not a valid mod name (letters, digits, space, "
              "- _ . only; no path)");
    EXPECT_EQ(message(ModError{ModError::Kind::NotFound, "Foo"}),
              "no mod named \"Foo\" in the mods folder");
}

TEST(Mods, LoadFindsFoldersIgnoringCaseEachOnce) {
    const TempDir dir;
    dir.write("MixedCase/rez/x.dat", "x");
    dir.write("Other/mod.toml", "version = \"2.1\"");
    // "AFile" matches the request "afile" in all but kind, and the folder "afile2" only begins
    // with it; neither may satisfy the request below.
    dir.write("AFile", "not a folder");
    fs::create_directories(dir / "afile2");

    const auto capitals = load_mods(dir.path(), Names{"MIXEDCASE"});
    ASSERT_TRUE(capitals);
    ASSERT_EQ(capitals->size(), 1u);
    // The result carries the spelling on disk, not the one asked for, so tags and paths do not
    // depend on how the user typed the name.
    EXPECT_EQ((*capitals)[0].folder_name, "MixedCase");
    EXPECT_EQ((*capitals)[0].folder, dir / "MixedCase");
    EXPECT_EQ(ModTag::from_mod((*capitals)[0]), (ModTag{"MixedCase", ""}));

    // The settings' names, then the command line's: a repeat keeps its first place.
    const auto repeated = load_mods(dir.path(), Names{"Other", "mixedcase", "OTHER", "MixedCase"});
    ASSERT_TRUE(repeated);
    EXPECT_EQ(folder_names(*repeated), (Names{"Other", "MixedCase"}));
    EXPECT_EQ((*repeated)[0].version, "2.1");

    struct Case {
        Names names;
        ModError error;
    };
    // A prefix such as "Othe" is no match, and a leading space is an error rather than trimmed. In
    // the last case "Other" loads, "nope" is missing and "bad/" is invalid: the answer is "nope",
    // since names are judged in order and the first failure ends the load.
    const Case failures[] = {
        {{"afile"}, {ModError::Kind::NotFound, "afile"}},
        {{"Othe"}, {ModError::Kind::NotFound, "Othe"}},
        {{" Other"}, {ModError::Kind::BadName, " Other"}},
        {{"../mods"}, {ModError::Kind::BadName, "../mods"}},
        {{"Other", "nope", "bad/"}, {ModError::Kind::NotFound, "nope"}},
    };
    for (const Case& c : failures) {
        const auto r = load_mods(dir.path(), c.names);
        ASSERT_FALSE(r) << c.names.back();
        EXPECT_EQ(r.error(), c.error) << c.names.back();
    }
    // A mods folder that does not exist gives the same error as a missing mod, naming the mod and
    // not the folder.
    const auto no_folder = load_mods(dir / "missing", Names{"Other"});
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), (ModError{ModError::Kind::NotFound, "Other"}));
    EXPECT_EQ(mods_dir("/data"), fs::path("/data/mods"));
}

TEST(Mods, ReadModFindsTheDescriptionInAnyCase) {
    const TempDir dir;
    dir.write("Loud/MOD.TOML", "name = \"Loud Mod\"\nversion = \"3\"\n");
    fs::create_directories(dir / "Plain");
    const Mod loud = read_mod("Loud", dir / "Loud");
    EXPECT_EQ(loud.name, "Loud Mod");
    EXPECT_EQ(ModTag::from_mod(loud).fmt(), "Loud 3");
    const Mod plain = read_mod("Plain", dir / "Plain");
    // The cast compares the description fields alone and leaves the folder path out. Without a
    // mod.toml the folder name is the only field filled in.
    EXPECT_EQ(static_cast<const ModInfo&>(plain), (ModInfo{"Plain", "", "", "", {}}));
    EXPECT_EQ(ModTag::from_mod(plain).fmt(), "Plain");
    // Broken UTF-8 is read as text with replacement characters.
    dir.write("Latin/mod.toml", "name = \"Caf\xe9\"");
    // The lone byte E9 would start a three-byte sequence, but the quote after it cannot continue
    // one. Just that byte becomes U+FFFD, and the quote still closes the value.
    EXPECT_EQ(read_mod("Latin", dir / "Latin").name, "Caf\xef\xbf\xbd");
}

TEST(Mods, ParseModTomlReadsItsSubset) {
    struct Case {
        const char* what;
        std::string text;
        ModInfo expected;
    };
    // Each line is read by itself, so a list broken over two lines keeps only what its first line
    // holds, and a repeated key replaces the earlier value even when the new one cannot be read.
    // Quoted texts after the closing bracket still count as authors. A backslash only yields the
    // next character: \n gives "n", not a line break. The control-character literals are split
    // because a hex escape would swallow a following "c", "d" or "e" as another digit.
    const Case cases[] = {
        {"all four keys",
         "[package]\nname = \"Foo\"\nversion = \"1.0\"\ndescription = \"A = b\"\n"
         "authors = [\"Ann\", \"Bob\"]\n",
         {"f", "Foo", "1.0", "A = b", {"Ann", "Bob"}}},
        {"an escaped quote", R"(name = "say \"hi\"")", {"f", "say \"hi\"", "", "", {}}},
        {"a backslash takes any character",
         R"(name = "a\nb\\c\td")",
         {"f", "anb\\ctd", "", "", {}}},
        {"an unquoted value", "name = Foo", {"f", "", "", "", {}}},
        {"a comment after the value", "name = \"Foo\" # \"Bar\"", {"f", "Foo", "", "", {}}},
        {"no closing quote", "name = \"Foo", {"f", "", "", "", {}}},
        {"a final lone backslash", "name = \"Foo\\", {"f", "", "", "", {}}},
        {"the last line wins", "name = \"A\"\nname = \"B\"", {"f", "B", "", "", {}}},
        {"even when unreadable", "name = \"A\"\nname = B", {"f", "", "", "", {}}},
        {"control characters dropped",
         "name = \"a\tb\x7f"
         "c\xc2\x85"
         "d\xc2\xa0"
         "e\"",
         {"f",
          "abcd\xc2\xa0"
          "e",
          "",
          "",
          {}}},
        {"authors without commas",
         "authors = [\"Ann\" \"Bob\"]",
         {"f", "", "", "", {"Ann", "Bob"}}},
        {"empty brackets", "authors = []", {"f", "", "", "", {}}},
        {"no brackets", "authors = \"Ann\"", {"f", "", "", "", {}}},
        {"after the bracket", "authors = [\"Ann\"] # \"Bob\"", {"f", "", "", "", {"Ann", "Bob"}}},
        {"an open author ends the list", "authors = [\"Ann\", \"Bo", {"f", "", "", "", {"Ann"}}},
        {"a later list replaces",
         "authors = [\"Ann\"]\nauthors = [\"Bob\"]",
         {"f", "", "", "", {"Bob"}}},
        {"a list on several lines", "authors = [\"Ann\",\n\"Bob\"]", {"f", "", "", "", {"Ann"}}},
        {"a byte-order mark hides the first key",
         "\xef\xbb\xbfname = \"Foo\"\nversion = \"1\"",
         {"f", "", "1", "", {}}},
        {"CRLF lines", "name = \"Foo\"\r\nversion = \"2\"\r\n", {"f", "Foo", "2", "", {}}},
        {"keys are exact",
         "Name = \"Foo\"\n# name = \"Bar\"\nna me = \"Baz\"",
         {"f", "", "", "", {}}},
        {"Unicode white space trimmed",
         "\xc2\xa0name\xe2\x80\x83=\xe3\x80\x80\"Foo\"\xe2\x80\xa8",
         {"f", "Foo", "", "", {}}},
        {"blank lines and no final line break",
         "\n\n  version  =  \"9\"  ",
         {"f", "", "9", "", {}}},
        {"nothing", "", {"f", "", "", "", {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_mod_toml("f", c.text), c.expected) << c.what;
}

TEST(Mods, ListModsSortsTheUsableFolders) {
    const TempDir dir;
    for (const char* folder : {"beta", "Alpha", "alpha2", ".hidden", "bad name!", "Target"}) {
        fs::create_directories(dir / folder);
    }
    dir.write("gamma", "a file");
    dir.write("beta/mod.toml", "name = \"The Beta\"");
    // A link to a folder is listed as a mod in its own right, unlike links to folders inside a
    // mod, which list_files passes over.
    fs::create_directory_symlink(dir / "Target", dir / "Linked");
    const auto listed = list_mods(dir.path());
    std::vector<std::string> names;
    for (const ModInfo& m : listed) names.push_back(m.folder_name);
    // Sorting is by lower-cased name; plain byte order would put "Linked" and "Target" ahead of
    // "alpha2". The hidden folder, the name with "!" and the plain file are left out.
    EXPECT_EQ(names, (Names{"Alpha", "alpha2", "beta", "Linked", "Target"}));
    EXPECT_EQ(listed[2].name, "The Beta");
    EXPECT_TRUE(list_mods(dir / "missing").empty());
}

TEST(Mods, ListFilesWalksRealFoldersAndTakesRegularFiles) {
    const TempDir dir;
    const fs::path mod = dir / "Mod";
    dir.write("Mod/Maps/Big Lake.pud", "map");
    dir.write("Mod/rez/UnitData.dat", "units");
    dir.write("Mod/MOD.TOML", "name = \"x\"");
    dir.write("Mod/sub/mod.toml", "kept");
    // If this link were walked, the unit data would appear a second time under "linkdir".
    fs::create_directory_symlink(mod / "rez", mod / "linkdir");
    fs::create_symlink(mod / "rez/UnitData.dat", mod / "linkfile");
    fs::create_symlink(mod / "nowhere", mod / "dangling");
    // Opening a fifo for reading would wait for a writer, so it must never reach code that reads
    // the listed files.
    ASSERT_EQ(::mkfifo((mod / "fifo").c_str(), 0600), 0);
    // Links out of the mod: to a file it is a file, to a device or a folder it is not.
    dir.write("elsewhere.dat", "outside");
    fs::create_symlink(dir / "elsewhere.dat", mod / "outfile");
    fs::create_symlink("/dev/zero", mod / "device");
    // This link leads to the folder that holds the mod itself, so following it would walk in
    // circles.
    fs::create_directory_symlink(dir.path(), mod / "outdir");

    std::vector<std::pair<std::string, std::string>> seen;
    for (const ModFile& f : list_files(mod)) {
        seen.emplace_back(f.key, f.relative);
        // The check follows links, so "linkfile" and "outfile" pass by what they lead to.
        EXPECT_TRUE(fs::is_regular_file(f.path)) << f.relative;
    }
    // The top-level MOD.TOML is dropped in any letter case, while the one under "sub" is an
    // ordinary file. Order goes by key: "linkfile" comes before "maps", though "Maps" as spelled
    // would sort first.
    EXPECT_THAT(seen,
                testing::ElementsAre(testing::Pair("linkfile", "linkfile"),
                                     testing::Pair("maps\\big lake.pud", "Maps\\Big Lake.pud"),
                                     testing::Pair("outfile", "outfile"),
                                     testing::Pair("rez\\unitdata.dat", "rez\\UnitData.dat"),
                                     testing::Pair("sub\\mod.toml", "sub\\mod.toml")));
    EXPECT_TRUE(list_files(dir / "missing").empty());
}

TEST(Mods, MapNamesFromTheMapsFolders) {
    const TempDir dir;
    dir.write("One/Maps/Big Lake.pud", "m");
    dir.write("One/Maps/Sub/Deep.pud", "m");
    dir.write("One/Maps/readme.txt", "t");
    dir.write("One/Other/Outside.pud", "m");
    dir.write("One/maps.pud", "m");
    dir.write("Two/MAPS/BIG LAKE.PUD", "m");
    dir.write("Two/MAPS/NEW.PUD", "m");
    const auto set = set_of(dir.path(), {"One", "Two"});
    // Mods come in activation order, and the files of each by key. The second mod's "BIG LAKE.PUD"
    // repeats a name already taken and is dropped. "MAPS" on disk becomes the fixed prefix
    // "Maps\", while the rest keeps its spelling. "maps.pud" lies beside the folder, not in it.
    EXPECT_EQ(set->map_names(),
              (Names{"Maps\\Big Lake.pud", "Maps\\Sub\\Deep.pud", "Maps\\NEW.PUD"}));
    EXPECT_TRUE(ModSet().map_names().empty());
}

// The fingerprint's byte sequence, spelled out.
std::uint64_t tiny_fingerprint() {
    // The zero byte ends the folder name, which can hold none itself. Files follow in key order as
    // key, size and contents, and mod.toml is absent. Setting the lowest bit means the result is
    // never 0.
    fnv::Hasher h;
    h.text("tiny");
    h.byte(0);
    h.text("a.txt");
    h.u64(2);
    h.text("hi");
    h.text("sub\\b.bin");
    h.u64(3);
    h.bytes(std::vector<std::uint8_t>{0, 1, 2});
    return h.value() | 1;
}

TEST(Mods, FingerprintHashesNamesSizesAndContents) {
    const TempDir dir;
    dir.write("Tiny/a.txt", "hi");
    dir.write("Tiny/Sub/b.bin", std::vector<std::uint8_t>{0, 1, 2});
    dir.write("Tiny/mod.toml", "version = \"1\"");
    const auto set = set_of(dir.path(), {"TINY"});
    EXPECT_EQ(set->fingerprint(), tiny_fingerprint());

    // One computes, every thread sees the same value.
    const auto fresh = set_of(dir.path(), {"Tiny"});
    // Sized before the threads start, since each thread keeps a reference to its own element;
    // growing the vector would leave those dangling.
    std::vector<std::uint64_t> seen(8);
    std::vector<std::thread> threads;
    for (auto& v : seen) threads.emplace_back([&fresh, &v] { v = fresh->fingerprint(); });
    for (auto& t : threads) t.join();
    for (const auto v : seen) EXPECT_EQ(v, tiny_fingerprint());

    // Fixed once computed, whatever happens on disk.
    dir.write("Tiny/a.txt", "changed");
    EXPECT_EQ(fresh->fingerprint(), tiny_fingerprint());
    // A new set reads the disk again and so sees the changed file.
    EXPECT_NE(set_of(dir.path(), {"Tiny"})->fingerprint(), tiny_fingerprint());
}

// A mod file that is a link out of the mod: the game data reads the file it leads to, and
// the fingerprint follows that file's bytes and size.
TEST(Mods, TheFingerprintCoversAFileTheGameReadsThroughALinkOutOfTheMod) {
    const TempDir dir;
    dir.write("elsewhere/units.dat", "units");
    dir.write("mods/Linked/mod.toml", "version = \"1\"");
    fs::create_directories(dir / "mods/Linked/rez");
    fs::create_symlink(dir / "elsewhere/units.dat", dir / "mods/Linked/rez/unitdata.dat");
    const auto before = set_of(dir / "mods", {"Linked"});
    auto data = install::GameData::empty().with_mods(before);
    const auto read = data.read("rez\\unitdata.dat");
    ASSERT_TRUE(read) << install::message(read.error());
    EXPECT_EQ(std::string(read->begin(), read->end()), "units");
    // This has to come before the rewrites below: the value is computed on first request, so
    // asking later would hash the changed file.
    const std::uint64_t first = before->fingerprint();
    // "UNITS" has the same length as "units", so only the bytes can tell them apart; the second
    // text changes the size as well.
    for (const char* changed : {"UNITS", "units and more"}) {
        SCOPED_TRACE(changed);
        dir.write("elsewhere/units.dat", changed);
        EXPECT_NE(set_of(dir / "mods", {"Linked"})->fingerprint(), first);
    }
}

// One mod "Foo" written with the given spelling, file order and tweaks.
struct Variant {
    const char* what;
    // The first path also gives the mod folder to load, whose name must be three characters long.
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    bool fingerprint_equal;
};

TEST(Mods, FingerprintKeepsToContentNotSpellingOrListing) {
    const std::vector<std::pair<std::string, std::string>> base = {
        {"Foo/rez/unitdata.dat", "units"},
        {"Foo/Art/orc.grp", "orc"},
        {"Foo/mod.toml", "version = \"1\""},
        {"Foo/Maps/A.pud", "map a"},
    };
    // The first three variants must match the base. Two of them have no mod.toml and the third has
    // a different one, so the description has no part in the value. In "a file more" the added
    // file is empty, yet its key and size still change the hash.
    const Variant variants[] = {
        {"folder and file letter case",
         {{"FOO/REZ/UnitData.DAT", "units"},
          {"FOO/art/ORC.grp", "orc"},
          {"FOO/maps/a.PUD", "map a"}},
         true},
        {"files created in another order",
         {{"Foo/Maps/A.pud", "map a"},
          {"Foo/Art/orc.grp", "orc"},
          {"Foo/rez/unitdata.dat", "units"}},
         true},
        {"another description file",
         {{"Foo/rez/unitdata.dat", "units"},
          {"Foo/Art/orc.grp", "orc"},
          {"Foo/Maps/A.pud", "map a"},
          {"Foo/MOD.toml", "version = \"2\""}},
         true},
        {"a byte changed",
         {{"Foo/rez/unitdata.dat", "unitz"},
          {"Foo/Art/orc.grp", "orc"},
          {"Foo/Maps/A.pud", "map a"}},
         false},
        {"a size changed",
         {{"Foo/rez/unitdata.dat", "units!"},
          {"Foo/Art/orc.grp", "orc"},
          {"Foo/Maps/A.pud", "map a"}},
         false},
        {"a file moved",
         {{"Foo/rez/unitdata.dat", "units"},
          {"Foo/Art/Sub/orc.grp", "orc"},
          {"Foo/Maps/A.pud", "map a"}},
         false},
        {"a file more",
         {{"Foo/rez/unitdata.dat", "units"},
          {"Foo/Art/orc.grp", "orc"},
          {"Foo/Maps/A.pud", "map a"},
          {"Foo/x", ""}},
         false},
        {"another folder name",
         {{"Bar/rez/unitdata.dat", "units"},
          {"Bar/Art/orc.grp", "orc"},
          {"Bar/Maps/A.pud", "map a"}},
         false},
    };
    const TempDir base_dir;
    for (const auto& [path, content] : base) base_dir.write(path, content);
    const std::uint64_t expected = set_of(base_dir.path(), {"foo"})->fingerprint();
    EXPECT_EQ(expected & 1, 1u);
    for (const Variant& v : variants) {
        // A fresh folder for each variant keeps files of an earlier one from joining the mod.
        const TempDir dir;
        for (const auto& [path, content] : v.files) dir.write(path, content);
        // Takes the folder from the path, so "FOO/REZ/UnitData.DAT" gives "FOO".
        const std::string folder = v.files.front().first.substr(0, 3);
        EXPECT_EQ(set_of(dir.path(), {folder})->fingerprint() == expected, v.fingerprint_equal)
            << v.what;
    }
}

TEST(Mods, FingerprintFollowsTheSetAndItsOrder) {
    const TempDir dir;
    dir.write("A/x", "a");
    dir.write("B/x", "b");
    const auto ab = set_of(dir.path(), {"A", "B"})->fingerprint();
    const auto ba = set_of(dir.path(), {"B", "A"})->fingerprint();
    const auto a = set_of(dir.path(), {"A"})->fingerprint();
    // Order counts because a later mod wins on reads: here both mods hold "x", so A then B plays
    // differently from B then A.
    EXPECT_NE(ab, ba);
    EXPECT_NE(ab, a);
    // The result is 1 only if all three values have their lowest bit set.
    EXPECT_EQ(ab & ba & a & 1, 1u);
}

TEST(Mods, TagTexts) {
    EXPECT_EQ(format_tags({}), "none");
    const std::vector<ModTag> tags = {{"Foo", "1.0"}, {"Bar", ""}};
    // A tag without a version leaves no trailing space.
    EXPECT_EQ(format_tags(tags), "Foo 1.0, Bar");
    EXPECT_EQ(format_tags(std::span(tags).first(1)), "Foo 1.0");
}

}  // namespace
}  // namespace kh::mods
