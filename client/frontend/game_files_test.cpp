/*
 * Checks the line on the game files at two levels. The first test builds manifests in memory and
 * compares the finished text, covering the kinds, the map count and the date. The second writes a
 * manifest, or none, into a temporary data folder and goes through the command-line arguments, so
 * finding and parsing the file are tested too.
 */
#include "client/frontend/game_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace kh::gamemenu {
namespace {

import::FileEntry file(std::string path){return {std::move(path), 1, std::string(64, 'a')};
}

import::Manifest manifest(std::string kind, std::vector<std::string> paths,
                          std::optional<std::string> known_version = std::nullopt){
    import::Manifest m;
// Only the kind, the version and the paths vary between cases; the import time is fixed, so the
// expected texts can all end in the same date.
m.source_kind = std::move(kind);
m.known_version = std::move(known_version);
m.imported = "2026-03-04T05:06:07Z";
for (std::string& path : paths) m.files.push_back(file(std::move(path)));
return m;
}  // namespace kh::gamemenu

// Whole lines are compared, so wording, order and punctuation are pinned down along with the
// numbers.
TEST(GameFilesText, KindsCountsAndTheDate) {
    struct Case {
        const char* what;
        import::Manifest manifest;
        std::string text;
    };
    // 28 sounds and the 12 maps added below make 40 files. The sounds share one path, which shows
    // that entries are counted, not distinct names.
    std::vector<std::string> gog(28, "Data/x.wav");
    // The folder and the ending are in capitals, so these count only if case is ignored.
    for (int i = 0; i < 12; ++i) gog.push_back(fmt::format("MAPS/Map{}.PUD", i));
    // In the second case two of five paths count: "Maps/Extra/x.PUD" and "maps/.pud". The others
    // lack the slash, sit in another folder or end in ".pudx".
    const std::vector<Case> cases = {
        {"a GOG installer of 40 files, 12 maps", manifest("gog-installer", gog),
         "Game files: GOG installer, 40 files, 12 maps, imported 2026-03-04"},
        {"maps below the maps folder count; others do not",
         manifest("cd-image",
                  {"Maps/Extra/x.PUD", "maps.pud", "Other/y.pud", "maps/.pud", "Maps/z.pudx"}),
         "Game files: CD image, 5 files, 2 maps, imported 2026-03-04"},
        {"the known version", manifest("mpq-folder", {}, "2.02"),
         "Game files: folder of archives, 0 files, 0 maps, imported 2026-03-04 (2.02)"},
        {"one archive", manifest("single-mpq", {}),
         "Game files: one archive, 0 files, 0 maps, imported 2026-03-04"},
        {"a game folder", manifest("install-folder", {}),
         "Game files: game folder, 0 files, 0 maps, imported 2026-03-04"},
        {"an unknown kind", manifest("floppy", {}),
         "Game files: an earlier import, 0 files, 0 maps, imported 2026-03-04"},
        {"an empty kind", manifest("", {}),
         "Game files: an earlier import, 0 files, 0 maps, imported 2026-03-04"},
    };
    for (const Case& c : cases) EXPECT_EQ(game_files_text(c.manifest), c.text) << c.what;
    import::Manifest no_time = manifest("cd-image", {});
    // There is no capital T to cut at, so the text is shown whole.
    no_time.imported = "yesterday";
    EXPECT_EQ(game_files_text(no_time),
              "Game files: CD image, 0 files, 0 maps, imported yesterday");
}

// The manifest as another program would write it, by hand.
constexpr std::string_view kManifestJson = R"({
  "version": 1,
  "source_kind": "gog-installer",
  "edition": "bne",
  "known_version": null,
  "imported": "2025-12-31T23:59:59Z",
  "files": [
    {"path": "War2Dat.mpq", "size": 3, "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    {"path": "Maps/One.pud", "size": 4, "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}
  ]
})";

// A manifest that breaks off and one that is absent must give the same fixed text; an install
// folder must give no line at all.
TEST(GameFilesInfo, TheManifestBesideTheGameFilesAFixedTextOrNoLine) {
    struct Case {
        const char* what;
        // With no value, no file is written.
        std::optional<std::string_view> manifest;
        bool install;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases = {
        {"a manifest", kManifestJson, false,
         "Game files: GOG installer, 2 files, 1 maps, imported 2025-12-31"},
        {"a broken manifest", "{\"version\": ", false, std::string(kNoManifestText)},
        {"no manifest", std::nullopt, false, std::string(kNoManifestText)},
        {"files read in place", kManifestJson, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case has a folder of its own, so the case without a manifest cannot find the one
        // before it.
        testkit::TempDir dir;
        if (c.manifest) dir.write("game/manifest.json", *c.manifest);
        cli::Args args;
        args.data_dir = dir.path();
        // The manifest is written in this case too, which shows that the install argument wins
        // over it.
        if (c.install) args.install = dir.path();
        EXPECT_EQ(game_files_info(args), c.line) << c.what;
    }
}

}  // namespace
}  // namespace kh::gamemenu
