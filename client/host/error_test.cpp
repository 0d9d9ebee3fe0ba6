/*
 * Checks the three renderings of an error with no, one and two contexts, then the error-code
 * constructor and the fixed context texts. The expected strings are spelled out in full, so a
 * change of wording or separator in the code has to be made here too.
 */
#include "client/host/error.h"

#include <gtest/gtest.h>

namespace kh::error {
namespace {

TEST(Error, RendersItsContextsOutermostFirst) {
    const Error bare("not a replay file");
    EXPECT_EQ(bare.short_text(), "not a replay file");
    EXPECT_EQ(bare.full_text(), "not a replay file");
    EXPECT_EQ(bare.report(), "Error: not a replay file");

    // A replay that was read but is none: its bare path is the context.
    const Error replay = Error("not a replay file").context("games/r.khrep");
    EXPECT_EQ(replay.short_text(), "games/r.khrep");
    EXPECT_EQ(replay.full_text(), "games/r.khrep: not a replay file");
    EXPECT_EQ(replay.report(), "Error: games/r.khrep\n\nCaused by:\n    not a replay file");

    // Two contexts leave two causes below the first line, which is when report() starts numbering
    // them, from 0.
    const Error nested =
        Error("file not found: x.pud").context(context::the_map("x.pud")).context("hosting");
    EXPECT_EQ(nested.short_text(), "hosting");
    EXPECT_EQ(nested.full_text(), "hosting: the map x.pud: file not found: x.pud");
    EXPECT_EQ(nested.report(),
              "Error: hosting\n\nCaused by:\n    0: the map x.pud\n    1: file not found: x.pud");
}

TEST(Error, ASystemErrorKeepsItsCodeAndText) {
    const auto in_use = std::make_error_code(std::errc::address_in_use);
    const Error listen = Error(in_use).context(context::listen_on(6112));
    // Adding a context moves the whole object, so the code set by the constructor survives it.
    EXPECT_EQ(listen.code(), in_use);
    // The system text differs between platforms, so it is taken from the code instead of written
    // out.
    EXPECT_EQ(
        listen.full_text(),
        "can't listen on port 6112 (is another game already hosted there?): " + in_use.message());
}

TEST(Error, ContextTexts) {
    EXPECT_EQ(context::reading("Maps\\a.pud"), "reading Maps\\a.pud");
    EXPECT_EQ(context::the_map("a"), "the map a");
    EXPECT_EQ(context::mod_option("Tweaks"), "--mod Tweaks");
    EXPECT_EQ(context::find_address("h:1"), "can't find the address h:1");
    EXPECT_EQ(context::reading_feed("f.json"), "reading the feed f.json");
    EXPECT_EQ(context::kSayingReady, "saying ready");
    EXPECT_EQ(context::kStartingInstaller, "starting the installer");
}

}  // namespace
}  // namespace kh::error
