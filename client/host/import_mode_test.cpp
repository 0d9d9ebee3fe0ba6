/*
 * Tests the command-line import at two levels. A scripted ImportApi lets the printed texts, their
 * streams and order and the returned status be compared exactly, while ImportApi::real() runs over
 * folders built in a temporary directory, where the copied files and the manifest are checked too.
 * FakeImport scripts the three steps and Printed supplies both sinks; their lambdas hold `this`,
 * so those objects must outlive the call to import_mode. The mapping from error to status and the
 * progress printer are also tested directly, with no import around them.
 */
#include "client/host/import_mode.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/import_game.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;
using import::FindingKind;
using import::ImportError;
using import::ImportProgress;
using import::ImportStage;

// What import mode printed, each text tagged with its stream, in order.
struct Printed {
    // One list for both streams, so a test can compare the order between them as well as the
    // texts.
    std::vector<std::string> texts;
    // The sink appends through `this`: the Printed must neither move nor go away while the sink is
    // in use.
    TextSink out() {
        return [this](std::string_view t) { texts.push_back("out: " + std::string(t)); };
    }
    TextSink err() {
        return [this](std::string_view t) { texts.push_back("err: " + std::string(t)); };
    }
};

import::Finding finding(FindingKind kind) {
    // The same text and severity for each kind, so that cases differ in nothing but the kind and
    // the status it leads to.
    return {"The check failed.", import::Severity::Error, kind};
}

// A fake import: detection reports progress and gives a source or `detect_error`; the check
// gives `findings`; the copy reports progress and gives a manifest or `run_error`.
struct FakeImport {
    // Tests fill these five fields by position, so a new order here would need the initializers
    // below changed with it.
    std::optional<ImportError> detect_error;
    std::vector<import::Finding> findings;
    std::optional<ImportError> run_error;
    std::vector<ImportProgress> detect_progress;
    std::vector<ImportProgress> run_progress;

    // The functions point back at this object. A temporary, as in `FakeImport{...}.api()`, lives
    // to the end of the full expression, which is long enough for an import_mode call in that same
    // expression.
    ImportApi api() const {
        return {[this](const fs::path& path, const import::ProgressCallback& progress)
                    -> std::expected<import::Source, ImportError> {
                    // Progress comes before the error, so a step that fails can still have
                    // reported something first.
                    for (const auto& p : detect_progress) progress(p);
                    if (detect_error) return std::unexpected(*detect_error);
                    return import::Source{path, import::SourceKind::MpqFolder, path, {}, {}, {}};
                },
                [this](const import::Source&) {
                    import::CheckReport report;
                    report.edition = "Test Edition";
                    report.findings = findings;
                    return report;
                },
                [this](const import::Source&, const import::CheckReport&, const fs::path&,
                       const import::ProgressCallback& progress)
                    -> std::expected<import::Manifest, ImportError> {
                    for (const auto& p : run_progress) progress(p);
                    if (run_error) return std::unexpected(*run_error);
                    return import::Manifest::create("mpq-folder", "Test Edition", {});
                }};
    }
};

// The text import_mode should print for a fake run on "src". Edition, path and source kind repeat
// what FakeImport gives; a change on one side must be made on the other.
std::string report_text(const std::vector<import::Finding>& findings) {
    import::CheckReport report;
    report.edition = "Test Edition";
    report.findings = findings;
    return report.fmt({"src", import::SourceKind::MpqFolder, "src", {}, {}, {}});
}

TEST(ImportMode, WhatIsPrintedWhereAndTheStatus) {
    const ImportError missing = ImportError::NotFound{"src"};
    // Built from the same manifest values as the fake copy returns, and from the "data" folder the
    // calls below pass, so the summary can be compared whole.
    const std::string summary = import::ImportSummary::fmt(
        import::Manifest::create("mpq-folder", "Test Edition", {}), import::CheckReport{},
        import::game_dir("data"));
    struct Case {
        const char* what;
        FakeImport fake;
        std::vector<std::string> printed;
        int status;
    };
    // The texts follow how far each run gets: a missing path fails in detection, before any
    // report, while a full disk fails in the copy, after the report. With a damaged archive and an
    // unreadable file both found, the status is 15, not 16, and one error line is printed.
    const Case cases[] = {
        {"a missing path", {missing, {}, {}, {}, {}}, {"err: " + missing.fmt() + "\n"}, 10},
        {"no main archive",
         {{}, {finding(FindingKind::MissingMainArchive)}, {}, {}, {}},
         {"out: " + report_text({finding(FindingKind::MissingMainArchive)}),
          "err: The check failed.\n"},
         14},
        {"a damaged archive",
         {{}, {finding(FindingKind::DamagedArchive), finding(FindingKind::UnreadableFile)}, {}, {}, {}},
         {"out: " + report_text({finding(FindingKind::DamagedArchive),
                                 finding(FindingKind::UnreadableFile)}),
          "err: The check failed.\n"},
         15},
        {"an unreadable file",
         {{}, {finding(FindingKind::UnreadableFile)}, {}, {}, {}},
         {"out: " + report_text({finding(FindingKind::UnreadableFile)}),
          "err: The check failed.\n"},
         16},
        {"a full disk",
         {{}, {}, ImportError::NotEnoughSpace{0}, {}, {}},
         {"out: " + report_text({}), "err: " + ImportError(ImportError::NotEnoughSpace{0}).fmt() + "\n"},
         17},
        {"imported", {}, {"out: " + report_text({}), "out: " + summary}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Printed printed;
        EXPECT_EQ(import_mode("src", "data", c.fake.api(), printed.out(), printed.err()), c.status);
        // Comparing the whole list also catches an extra line, a text on the wrong stream and a
        // wrong order.
        EXPECT_EQ(printed.texts, c.printed);
    }
}

// On one terminal a failed check is read once, in the report; every other error is printed.
TEST(ImportMode, OnOneTerminalAFailedCheckIsPrintedOnce) {
    const ImportError missing = ImportError::NotFound{"src"};
    const std::vector<import::Finding> damaged = {finding(FindingKind::DamagedArchive)};
    Printed check;
    // The last argument says both streams share one terminal. The error line goes, but the status
    // stays 15.
    EXPECT_EQ(import_mode("src", "data", FakeImport{{}, damaged, {}, {}, {}}.api(), check.out(),
                          check.err(), true),
              15);
    EXPECT_EQ(check.texts, std::vector<std::string>{"out: " + report_text(damaged)});
    Printed gone;
    // Detection fails before there is a report, so without this line the user would see no reason
    // at all.
    EXPECT_EQ(import_mode("src", "data", FakeImport{missing, {}, {}, {}, {}}.api(), gone.out(),
                          gone.err(), true),
              10);
    EXPECT_EQ(gone.texts, std::vector<std::string>{"err: " + missing.fmt() + "\n"});
}

TEST(ImportMode, EveryVariantsStatus) {
    using E = ImportError;
    // The payloads hold defaults, so the variant alone decides, except for CheckFailed, where the
    // finding's kind picks 14, 15 or 16. Several variants share a status: three give 12 and two
    // give 19. The rows are written by hand, so a new variant needs its own.
    const std::pair<ImportError, int> cases[] = {
        {E::NotFound{}, 10},
        {E::DosEdition{}, 11},
        {E::UnreadableInstaller{}, 12},
        {E::InnoextractMissing{}, 12},
        {E::InstallerFailed{}, 12},
        {E::CdImageUnreadable{}, 19},
        {E::CdHoldsInstaller{}, 19},
        {E::NoGameFiles{}, 13},
        {E::CheckFailed{finding(FindingKind::MissingMainArchive)}, 14},
        {E::CheckFailed{finding(FindingKind::DamagedArchive)}, 15},
        {E::CheckFailed{finding(FindingKind::NoMaps)}, 16},
        {E::NotEnoughSpace{}, 17},
        {E::Io{}, 18},
    };
    for (const auto& [error, status] : cases) {
        // Rows have no text, so the variant's index identifies a failing one. The CheckFailed rows
        // share an index and are told apart by the expected status.
        SCOPED_TRACE(error.value.index());
        EXPECT_EQ(exit_status(error), status);
    }
}

TEST(ImportProgressPrinter, ALineForEachStageAndTenth) {
    std::vector<std::string> lines;
    // The callback remembers the last stage and tenth between calls, so the order of the calls
    // below is part of the test.
    auto print = print_import_progress([&](std::string_view t) { lines.emplace_back(t); });
    const auto copying = [](std::uint64_t done, std::uint64_t total) {
        return ImportProgress{"War2Dat.mpq", done, total, ImportStage::Copying};
    };
    const ImportProgress checking{"", 0, 0, ImportStage::Checking};
    print(copying(0, 100));
    print(copying(5, 100));  // still the first tenth
    print(copying(10, 100));
    print(copying(19, 100));
    print(checking);
    print(checking);  // no measure: once per stage
    print(copying(10, 100));  // back to an earlier stage: printed again
    // A jump from 10% to 100% prints one line, without the tenths passed over.
    print(copying(100, 100));
    // UINT64_MAX times 10 wraps to UINT64_MAX - 9, which divided by UINT64_MAX gives 0, so a plain
    // product would print a "0%" line here. The tenth is in fact unchanged, and no line is
    // expected.
    print(copying(UINT64_MAX, UINT64_MAX));  // no wrap near the top
    print({"", 0, 0, ImportStage::ReadingCdImage});
    // Ten calls give six lines: the 5, the 19, the second check and the huge pair print nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{"  copying... 0%\n", "  copying... 10%\n",
                                               "  checking...\n", "  copying... 10%\n",
                                               "  copying... 100%\n",
                                               "  reading the CD image...\n"}));
}

// The import over real folders, as `keelhaven --import` runs it.
class RealImport : public ::testing::Test {
  protected:
    // Leaves on_one_terminal at false, so a failed check's error is printed after its report here.
    int run(const fs::path& path) {
        return import_mode(path, dir / "data", ImportApi::real(), printed.out(), printed.err());
    }
    std::string joined() const {
        std::string all;
        for (const auto& t : printed.texts) all += t;
        return all;
    }
    testkit::TempDir dir;
    Printed printed;
};

// Hashes the file with OpenSSL directly, so the manifest's value is compared with one the import
// did not supply. The whole file is held in memory.
std::string sha256_hex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits a byte, keeping the leading zero: 7 becomes "07", and a SHA-256 digest always
    // gives 64 digits.
    for (unsigned i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

TEST_F(RealImport, AGameFolderIsImportedWithItsManifest) {
    const fs::path source = dir / "Warcraft II";
    testkit::write_import_game(source);
    ASSERT_EQ(run(source), 0) << joined();
    const std::string all = joined();
    EXPECT_NE(all.find("err:   copying... 0%\n"), std::string::npos) << all;
    EXPECT_NE(all.find("err:   copying... 100%\n"), std::string::npos) << all;
    EXPECT_NE(all.find("Result: can be imported\n"), std::string::npos) << all;
    EXPECT_NE(all.find("out: Imported "), std::string::npos) << all;

    // The manifest as a JSON reader of its own sees it.
    const fs::path game = dir / "data" / "game";
    std::ifstream in(game / "manifest.json");
    const nlohmann::json manifest = nlohmann::json::parse(in);
    EXPECT_EQ(manifest.at("source_kind"), "install-folder");
    // Without this flag, a manifest that lists no files would pass the loop unchecked.
    bool saw_main = false;
    for (const auto& file : manifest.at("files")) {
        const std::string path = file.at("path");
        // Manifest paths are relative to the game folder, and size and hash are taken from the
        // copy there, not from the source.
        EXPECT_EQ(file.at("size").get<std::uint64_t>(), fs::file_size(game / path)) << path;
        EXPECT_EQ(file.at("sha256"), sha256_hex(game / path)) << path;
        saw_main |= path == "War2Dat.mpq";
    }
    EXPECT_TRUE(saw_main);
}

TEST_F(RealImport, FailuresByTheirStatus) {
    struct Case {
        // Also the name of the case's source folder, so it must be unique and valid as a file
        // name.
        const char* what;
        std::function<void(const fs::path&)> make;
        int status;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&) {}, 10},
        {"no War2Dat.mpq",
         [](const fs::path& f) {
             fs::create_directories(f);
             // Another archive makes this a folder with game files, so the run reaches the check
             // and ends with 14, not the 13 of a folder without any.
             testkit::write_small_mpq(f / "Install.mpq");
         },
         14},
        {"a damaged War2Dat.mpq",
         [](const fs::path& f) {
             fs::create_directories(f);
             // The temporary stream closes at the end of the statement, so all 600 bytes are on
             // disk before the import reads them.
             std::ofstream(f / "War2Dat.mpq") << std::string(600, '\7');
         },
         15},
        {"a War2Dat.mpq without the unit table",
         [](const fs::path& f) {
             testkit::MpqArchiveSpec spec;
             spec.files = testkit::check_archive_files();
             // Starts from the full list and drops one entry, so that this file's absence is the
             // one thing that can fail the check.
             std::erase_if(spec.files, [](const auto& file) { return file.name == "rez\\unitdata.dat"; });
             fs::create_directories(f);
             testkit::write_mpq(f / "War2Dat.mpq", spec);
         },
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture; texts of the case before would otherwise count as this
        // one's.
        printed.texts.clear();
        const fs::path source = dir / c.what;
        c.make(source);
        EXPECT_EQ(run(source), c.status) << joined();
        ASSERT_FALSE(printed.texts.empty());
        EXPECT_TRUE(printed.texts.back().starts_with("err: ")) << joined();
        // Status 10 ends in detection, before there is a report to look for.
        if (c.status != 10) {
            EXPECT_NE(joined().find("Result: can NOT be imported\n"), std::string::npos);
        }
        // A failed import must leave no game folder. The cases share the data folder, so one left
        // behind would fail the later cases too.
        EXPECT_FALSE(fs::exists(dir / "data" / "game"));
    }
}

TEST_F(RealImport, APathThatIsNotTextIsShownWithReplacementCharacters) {
    // A lone E9 byte is not valid UTF-8. The message must show U+FFFD in its place, the bytes EF
    // BF BD. Nothing is created at the path, hence status 10.
    const fs::path odd = dir / std::string("caf\xE9");
    EXPECT_EQ(run(odd), 10);
    ASSERT_EQ(printed.texts.size(), 1u);
    EXPECT_NE(printed.texts[0].find("caf\xEF\xBF\xBD. Check the path"), std::string::npos)
        << printed.texts[0];
}

}  // namespace
}  // namespace kh::host
