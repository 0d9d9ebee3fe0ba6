/*
 * Pins down the exact text a Manifest is written as, which JSON texts are accepted when read back,
 * and what write reports when the disk fails. The last test works in a real temporary folder, with
 * a FailingFileSystem handed to write for the error cases; the others stay in memory. two_entries
 * is the manifest that the writing, round-trip and disk tests share, so changing it also changes
 * the literal texts expected in WrittenText.
 */
#include "import/manifest.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testkit/failing_fs.h"
#include "testkit/temp_dir.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;

// The span covers exactly the bytes of the view, with no terminator. Borrowing them for the call
// is enough, because the Manifest that comes back holds strings of its own.
std::optional<Manifest> parse(std::string_view text) {
    return Manifest::from_json(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

const std::string kOddName = "Maps/q\"b\\s\x01\b\t\n\x0b\f\r/\x7f\xc3\xa9.pud";

// version keeps its default of 1 and known_version stays empty. The second entry has size 0 and a
// digest of only four digits: neither writing nor reading insists on 64.
Manifest two_entries() {
    Manifest m;
    m.source_kind = "install-folder";
    m.edition = "Warcraft II: Battle.net Edition";
    m.imported = "2000-02-29T00:00:00Z";
    m.files = {{"Install.mpq", 12, std::string(64, 'a')}, {kOddName, 0, "e3b0"}};
    return m;
}

TEST(ManifestTest, WrittenText) {
    // An empty list has to stay on one line as [], without the line breaks that entries bring.
    Manifest empty = two_entries();
    empty.files.clear();
    EXPECT_EQ(empty.to_json(),
              "{\n"
              "  \"version\": 1,\n"
              "  \"source_kind\": \"install-folder\",\n"
              "  \"edition\": \"Warcraft II: Battle.net Edition\",\n"
              "  \"known_version\": null,\n"
              "  \"imported\": \"2000-02-29T00:00:00Z\",\n"
              "  \"files\": []\n"
              "}\n");
    EXPECT_EQ(
        two_entries().to_json(),
        "{\n"
        "  \"version\": 1,\n"
        "  \"source_kind\": \"install-folder\",\n"
        "  \"edition\": \"Warcraft II: Battle.net Edition\",\n"
        "  \"known_version\": null,\n"
        "  \"imported\": \"2000-02-29T00:00:00Z\",\n"
        "  \"files\": [\n"
        "    {\n"
        "      \"path\": \"Install.mpq\",\n"
        "      \"size\": 12,\n"
        "      \"sha256\": \"" +
            std::string(64, 'a') +
            "\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"Maps/q\\\"b\\\\s\\u0001\\b\\t\\n\\u000b\\f\\r/\x7f\xc3\xa9.pud\",\n"
            "      \"size\": 0,\n"
            "      \"sha256\": \"e3b0\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
    Manifest known = empty;
    known.known_version = "2.02";
    EXPECT_NE(known.to_json().find("\"known_version\": \"2.02\",\n"), std::string::npos);
    // With the default indent of 0 the members stand at column 2 and the closing brace at 0. No
    // line feed follows the brace, so the comma between entries can come directly after it.
    EXPECT_EQ(FileEntry({"a", 1, "b"}).serialize(),
              "{\n  \"path\": \"a\",\n  \"size\": 1,\n  \"sha256\": \"b\"\n}");
}

TEST(ManifestTest, RoundTripAndTheDomReads) {
    const Manifest m = two_entries();
    // An empty optional equals no Manifest, so a text that fails to parse fails here too.
    EXPECT_EQ(parse(m.to_json()), m);
    const auto dom = nlohmann::json::parse(m.to_json());
    // A second parser has to decode the same bytes; a mistake shared by to_json and from_json
    // would pass the round trip above.
    EXPECT_EQ(dom["files"][1]["path"], kOddName);
    EXPECT_EQ(dom["files"][0]["size"], 12);
}

// The root object around this value adds one level: nested(127) inside it reaches depth 128, the
// deepest accepted, and nested(128) reaches 129.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ManifestTest, Reading) {
    const std::string entry = R"({"path": "War2Dat.mpq", "size": 7, "sha256": "ab"})";
    // `extra` lands between two members, so it must bring its own trailing comma. `version` is
    // inserted raw, which lets a case pass 1.0, 01 or a quoted "1". The doubled braces are literal
    // ones for the formatter.
    const auto object = [&](std::string_view extra, std::string_view version = "1") {
        return fmt::format(
            R"({{"version": {}, "source_kind": "mpq-folder", "edition": "e", {}"imported": "t", "files": [{}]}})",
            version, extra, entry);
    };
    // Unknown keys are skipped, even with duplicates inside them, but a repeated known key is
    // refused. Skipped values must still be well-formed, so a lone surrogate or bad UTF-8 in one
    // spoils the whole text. Numbers must be plain integers that fit their field: 4294967295
    // passes as a version and 4294967296 does not. The positional form needs its null for
    // known_version, while the object form may leave the key out.
    const struct {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"the object form", object(""), true},
        {"with a known version", object(R"("known_version": "2.02", )"), true},
        {"with a null known version", object(R"("known_version": null, )"), true},
        {"the positional form", R"([1, "mpq-folder", "e", null, "t", [["War2Dat.mpq", 7, "ab"]]])",
         true},
        {"an extra key", object(R"("comment": {"a": [1.5, -2, {"x": 1, "x": 2}]}, )"), true},
        {"version 7", object("", "7"), true},
        {"whitespace and a final line feed", " \t\r\n" + object("") + "\n", true},
        {"members in another order",
         R"({"files": [], "imported": "t", "edition": "e", "source_kind": "k", "version": 0})",
         true},
        {"two files keys", object(R"("files": [], )"), false},
        {"two keys in an entry",
         R"({"version": 1, "source_kind": "k", "edition": "e", "imported": "t", "files": [{"path": "a", "path": "b", "size": 1, "sha256": ""}]})",
         false},
        {"no imported", R"({"version": 1, "source_kind": "k", "edition": "e", "files": []})",
         false},
        {"version -1", object("", "-1"), false},
        {"version 4294967296", object("", "4294967296"), false},
        {"version 4294967295", object("", "4294967295"), true},
        {"version 1.0", object("", "1.0"), false},
        {"version 1e2", object("", "1e2"), false},
        {"version 01", object("", "01"), false},
        {"text after the value", object("") + " x", false},
        {"a byte-order mark", "\xef\xbb\xbf" + object(""), false},
        {"a lone surrogate", object(R"("c": "\ud800", )"), false},
        {"invalid UTF-8", object("\"c\": \"\xff\", "), false},
        {"a string version", object("", "\"1\""), false},
        {"files not an array", R"([1, "k", "e", null, "t", {}])", false},
        {"the positional form without known_version", R"([1, "k", "e", "t", []])", false},
        {"an entry of two values", R"([1, "k", "e", null, "t", [["a", 1]]])", false},
        {"an entry of four values", R"([1, "k", "e", null, "t", [["a", 1, "b", 2]]])", false},
        {"a size of 2^64", R"([1, "k", "e", null, "t", [["a", 18446744073709551616, "b"]]])",
         false},
        {"a size of 2^64 - 1", R"([1, "k", "e", null, "t", [["a", 18446744073709551615, "b"]]])",
         true},
        {"a bare string", R"("manifest")", false},
        {"nothing", "", false},
        {"depth 128", object(fmt::format(R"("deep": {}, )", nested(127))), true},
        {"depth 129", object(fmt::format(R"("deep": {}, )", nested(128))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.text).has_value(), c.valid);
    }
    // The assertion has to come before the comparison, since two failed parses would also compare
    // equal. A null known_version and an absent one give the same manifest.
    const auto read = parse(object(R"("known_version": null, )"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read, parse(object("")));
    EXPECT_EQ(read->files, (std::vector<FileEntry>{{"War2Dat.mpq", 7, "ab"}}));
    // A version other than 1 is kept as read, so a caller that cares has to look at it.
    EXPECT_EQ(parse(object("", "7"))->version, 7u);
}

TEST(ManifestTest, Time) {
    // The two moments in 2000 are the first and last second of a leap day, 86399 seconds apart.
    // The last case shows that the year grows to five digits instead of being cut or refused.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-5, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {951868799, "2000-02-29T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(utc_time_text(c.seconds), c.text);
    }
    const Manifest made = Manifest::create("cd-image", "e", {});
    EXPECT_EQ(made.version, 1u);
    EXPECT_FALSE(made.known_version);
    // The clock decides the value, so just its shape is checked: 10 characters of date, the T, 8
    // of time and the Z. Comparing as text works because the four-digit year comes first.
    EXPECT_EQ(made.imported.size(), 20u);
    EXPECT_GE(made.imported, "2024");
}

TEST(ManifestTest, WriteAndLoad) {
    testkit::TempDir dir;
    const Manifest m = two_entries();
    ASSERT_TRUE(m.write(dir.path()));
    EXPECT_EQ(Manifest::load(dir.path()), m);
    EXPECT_FALSE(Manifest::load(dir / "missing"));
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before load reads it. {} is valid JSON but lacks the required members.
    std::ofstream(dir / "manifest.json") << "{}";
    EXPECT_FALSE(Manifest::load(dir.path()));

    using Call = testkit::FailingFileSystem::Call;
    // A full disk or quota gives the space sentence whether it shows up in the write or only in
    // the flush. The amount is unknown here, hence "some space". A write that fails with error 0
    // must still be reported, as an input/output error.
    const struct {
        Call call;
        int error;
        const char* text;
    } failures[] = {
        {Call::CreateFile, EIO, "writing the manifest: Input/output error"},
        {Call::Write, ENOSPC,
         "Not enough free space: about some space needed. Free some space and try again."},
        {Call::Write, 0, "writing the manifest: Input/output error"},
        {Call::Flush, EIO, "writing the manifest: Input/output error"},
        {Call::Flush, EDQUOT,
         "Not enough free space: about some space needed. Free some space and try again."},
    };
    // Each case gets its own file system, so a failure set up for one can't leak into the next.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        testkit::FailingFileSystem files;
        files.fail(f.call, "manifest.json", f.error);
        const auto wrote = m.write(dir.path(), files);
        ASSERT_FALSE(wrote);
        EXPECT_EQ(wrote.error().fmt(), f.text);
    }
    // An interrupted write is repeated.
    testkit::FailingFileSystem files;
    files.fail({Call::Write, "manifest.json", EINTR, 0, 2});
    ASSERT_TRUE(m.write(dir.path(), files));
    // The folder still held the invalid {} or what a failed write left, so equality shows that the
    // repeated write replaced it completely.
    EXPECT_EQ(Manifest::load(dir.path()), m);
}

}  // namespace
}  // namespace kh::import
