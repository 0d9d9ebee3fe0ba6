/*
 * Tests GameData and the path lookup beneath it on real temporary folders and on in-memory
 * sources. MemorySource and CountingSource take the place of the game folder and record which
 * names were opened, so a test can tell not just what a read returned but which layer was asked.
 * LayeredInstall makes each name's winner readable from its content, and read_text folds content
 * and errors into one string for comparison. The last group calls resolve_path, may_resolve,
 * entry_names and open_in_folder directly, on trees of links, pipes and look-alike names.
 */
#include "formats/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::install {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

using Files = std::vector<std::pair<std::string, std::string>>;  // archive name, content

void write_archive(const fs::path& path, const Files& files) {
    testkit::MpqArchiveSpec contents;
    for (const auto& [name, content] : files) {
        contents.files.push_back({name, bytes_of(content), testkit::MpqPacking::Pkware, true});
    }
    // Creates the parent folder first, so callers can name a game folder that is not there yet.
    fs::create_directories(path.parent_path());
    testkit::write_mpq(path, contents);
}

// Goes through a file because write_mpq writes to a path; the folder is needed only until the
// bytes are in memory.
Bytes archive_bytes(const Files& files) {
    const TempDir dir;
    write_archive(dir / "a.mpq", files);
    auto stream = FileStream::open(dir / "a.mpq");
    return *read_to_end(**stream);
}

// Errors come back as text with the prefix "error: ", so a case can expect either outcome with one
// string.
std::string read_text(GameData& data, std::string_view name) {
    auto bytes = data.read(name);
    return bytes ? text_of(*bytes) : "error: " + message(bytes.error());
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// A bound UNIX socket leaves its node in the folder; the descriptor is closed at once.
void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that at least one zero byte of the cleared sun_path remains as the
    // terminator.
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::copy(path.native().begin(), path.native().end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Files held in memory, names matched ignoring case; counts and records every open, and
// can fail the open of chosen names.
class MemorySource final : public FileSource {
  public:
    void add(std::string_view name, Bytes bytes) {
        // A second add of the same name replaces the bytes, which the tileset test uses to damage
        // one file.
        files_[ascii::to_lower(name)] = std::move(bytes);
    }
    void fail(std::string_view name) { failing_.push_back(ascii::to_lower(name)); }

    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        // Guards the list of opened names, since the base class lets several threads call open at
        // once.
        const std::lock_guard lock(mutex_);
        // Noted before the lookup, so failed and missing opens are in the list too.
        opened_.emplace_back(name);
        const std::string key = ascii::to_lower(name);
        // Checked before files_, so a name fails whether or not it was added.
        if (std::find(failing_.begin(), failing_.end(), key) != failing_.end()) {
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        }
        const auto hit = files_.find(key);
        if (hit == files_.end()) return nullptr;
        return std::make_unique<MemoryStream>(hit->second);
    }

    std::vector<std::string> opened() const {
        const std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    std::map<std::string, Bytes> files_;
    std::vector<std::string> failing_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> opened_;
};

// Counts the reads of each stream a folder hands out, by the name it was opened with.
class CountingSource final : public FileSource {
  public:
    // With `listing`, it gives the folder's top names as a FolderSource does.
    explicit CountingSource(fs::path folder, bool listing = false)
        : folder_(std::move(folder)), listing_(listing) {}

    std::optional<std::vector<std::string>> top_names() const override {
        if (!listing_) return std::nullopt;
        return entry_names(folder_);
    }

    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        // An open that fails returns here and is not recorded; one that finds nothing is.
        auto stream = KH_TRY(open_in_folder(folder_, name));
        const std::lock_guard lock(mutex_);
        opened_.emplace_back(name);
        if (!stream) return nullptr;
        // Reopening a name goes on with its old counter. The stream holds a reference into reads_,
        // so it must not outlive this source.
        return std::make_unique<Counted>(std::move(stream), reads_[std::string(name)]);
    }

    std::vector<std::string> opened() const {
        const std::lock_guard lock(mutex_);
        return opened_;
    }
    int reads(const std::string& name) const {
        const std::lock_guard lock(mutex_);
        const auto hit = reads_.find(name);
        return hit == reads_.end() ? 0 : hit->second;
    }

  private:
    // Passes everything on and counts only read calls; seek and size leave the counter as it is.
    class Counted final : public Stream {
      public:
        Counted(std::unique_ptr<Stream> inner, int& reads)
            : inner_(std::move(inner)), reads_(reads) {}
        IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
            ++reads_;
            return inner_->read(out);
        }
        IoResult<void> seek(std::uint64_t position) override { return inner_->seek(position); }
        IoResult<std::uint64_t> size() override { return inner_->size(); }

      private:
        std::unique_ptr<Stream> inner_;
        int& reads_;
    };

    fs::path folder_;
    bool listing_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> opened_;
    mutable std::map<std::string, int> reads_;  // node-based: references stay valid
};

// A game folder whose three archives, loose files and two mods all hold rez\all.dat, and
// each layer below holds one file fewer, so each name is decided by another layer.
struct LayeredInstall {
    // Declared first because game and mods_folder are built from it.
    TempDir root;
    fs::path game = root / "game";
    fs::path mods_folder = root / "mods";

    LayeredInstall() {
        // Archive and mod names spelled on disk in other letter cases than asked for.
        write_archive(game / "INSTALL.MPQ",
                      {{"rez\\all.dat", "install"}, {"rez\\in_install.dat", "install"}});
        write_archive(game / "war2dat.mpq", {{"rez\\all.dat", "war2dat"},
                                             {"rez\\in_war2dat.dat", "war2dat"},
                                             {"rez\\in_install.dat", "war2dat"}});
        write_archive(game / "War2Patch.MPQ", {{"rez\\all.dat", "patch"},
                                               {"rez\\in_patch.dat", "patch"},
                                               {"rez\\in_war2dat.dat", "patch"}});
        root.write("game/Rez/All.dat", "loose");
        root.write("game/Rez/In_Loose.dat", "loose");
        // On a file system that tells letter cases apart, rez is a second folder beside Rez, so
        // lookups have to search both.
        root.write("game/rez/in_patch.dat", "loose");
        root.write("mods/First/REZ/ALL.DAT", "mod First");
        root.write("mods/First/rez/in_first.dat", "mod First");
        root.write("mods/First/rez/in_loose.dat", "mod First");
        root.write("mods/Second/rez/all.dat", "mod Second");
        root.write("mods/Second/rez/in_first.dat", "mod Second");
    }

    std::shared_ptr<const mods::ModSet> both_mods() const {
        // Activation order is First, then Second, so Second wins where both hold a file.
        auto mods = mods::load_mods(mods_folder, std::vector<std::string>{"first", "SECOND"});
        EXPECT_TRUE(mods);
        return std::make_shared<const mods::ModSet>(std::move(*mods));
    }
};

TEST(GameData, OpensTheArchivesThatArePresent) {
    const TempDir dir;
    // One archive is enough to open; the two missing ones are skipped.
    write_archive(dir / "war2dat.mpq", {{"rez\\a.dat", "a"}});
    auto only_dat = GameData::open(std::make_unique<FolderSource>(dir.path()));
    ASSERT_TRUE(only_dat) << message(only_dat.error());
    EXPECT_EQ(only_dat->archive_count(), 1u);
    EXPECT_EQ(read_text(*only_dat, "REZ\\A.DAT"), "a");

    const TempDir empty;
    const auto none = GameData::open(std::make_unique<FolderSource>(empty.path()));
    ASSERT_FALSE(none);
    EXPECT_EQ(message(none.error()), "no data archives found");
    EXPECT_EQ(message(InstallError::no_archives("/data/game")),
              "no data archives found in /data/game");

    // A damaged archive fails the whole opening, even with a good one beside it.
    dir.write("War2Patch.mpq", "not an archive");
    const auto damaged = GameData::open(std::make_unique<FolderSource>(dir.path()));
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, InstallError::Kind::Mpq);
    EXPECT_EQ(message(damaged.error()), "War2Patch.mpq: no MPQ header found");

    // A source that reports an I/O failure for one archive ends the opening too, although
    // War2Dat.mpq itself is good.
    auto failing = std::make_unique<MemorySource>();
    failing->add("War2Dat.mpq", archive_bytes({{"x", "x"}}));
    failing->fail("War2Patch.mpq");
    const auto io = GameData::open(std::move(failing));
    ASSERT_FALSE(io);
    EXPECT_EQ(message(io.error()), "i/o: Permission denied");
}

TEST(GameData, ModsThenLooseFilesThenArchivesLastFirst) {
    const LayeredInstall install;
    auto opened = GameData::open(std::make_unique<FolderSource>(install.game));
    ASSERT_TRUE(opened) << message(opened.error());
    GameData data = std::move(*opened).with_mods(install.both_mods());

    struct Case {
        const char* name;
        const char* from;
    };
    const Case cases[] = {
        {"rez\\all.dat", "mod Second"},     {"rez\\in_first.dat", "mod Second"},
        {"rez\\in_loose.dat", "mod First"}, {"rez\\in_patch.dat", "loose"},
        {"rez\\in_war2dat.dat", "patch"},   {"rez\\in_install.dat", "war2dat"},
        {"REZ/ALL.DAT", "mod Second"},
    };
    for (const Case& c : cases) {
        // Twice: the second read goes through the name cache.
        EXPECT_EQ(read_text(data, c.name), c.from) << c.name;
        EXPECT_EQ(read_text(data, c.name), c.from) << c.name << " (cached)";
        EXPECT_TRUE(data.contains(c.name)) << c.name;
    }
    // The error repeats the name in the letter case it was asked in.
    EXPECT_EQ(read_text(data, "rez\\Missing.dat"), "error: file not found: rez\\Missing.dat");
    EXPECT_FALSE(data.contains("rez\\Missing.dat"));

    EXPECT_EQ(data.mod_tags(), (std::vector<mods::ModTag>{{"First", ""}, {"Second", ""}}));
    EXPECT_EQ(data.mods_fingerprint(), data.mods()->fingerprint());
    EXPECT_EQ(data.mods_fingerprint() & 1, 1u);
}

TEST(GameData, TheCacheOnlyRemembersTheArchive) {
    const LayeredInstall install;
    // Built without listing, so top_names gives none and each read that gets past the mods asks
    // the source.
    auto counting = std::make_shared<const CountingSource>(install.game);
    auto opened = GameData::open_shared(counting);
    ASSERT_TRUE(opened);
    GameData data = std::move(*opened);
    EXPECT_THAT(counting->opened(),
                testing::ElementsAre("Install.mpq", "War2Dat.mpq", "War2Patch.mpq"));
    // Opening the archives already read from them, so later checks compare against these counts.
    const int dat_reads = counting->reads("War2Dat.mpq");
    const int patch_reads = counting->reads("War2Patch.mpq");
    const int install_reads = counting->reads("Install.mpq");

    // Two spellings, one archive; each read asks the source once for the loose file with
    // the name as given, and only the archive that holds the file is read.
    EXPECT_EQ(read_text(data, "REZ\\IN_INSTALL.DAT"), "war2dat");
    EXPECT_EQ(read_text(data, "rez\\in_install.dat"), "war2dat");
    EXPECT_THAT(counting->opened(),
                testing::ElementsAre("Install.mpq", "War2Dat.mpq", "War2Patch.mpq",
                                     "REZ\\IN_INSTALL.DAT", "rez\\in_install.dat"));
    // Install.mpq holds the file too, but its count stays put because the search from the last
    // archive stops at War2Dat.mpq; War2Patch.mpq is ruled out without a read of its stream.
    EXPECT_GT(counting->reads("War2Dat.mpq"), dat_reads);
    EXPECT_EQ(counting->reads("War2Patch.mpq"), patch_reads);
    EXPECT_EQ(counting->reads("Install.mpq"), install_reads);

    // A loose file and a mod that appear after the name was cached still win.
    install.root.write("game/rez/in_install.dat", "loose now");
    // The cached archive is consulted only after the mods and the source have been asked.
    EXPECT_EQ(read_text(data, "rez\\in_install.dat"), "loose now");
    install.root.write("mods/Late/rez/in_install.dat", "mod now");
    auto late = mods::load_mods(install.mods_folder, std::vector<std::string>{"late"});
    ASSERT_TRUE(late);
    const auto late_set = std::make_shared<const mods::ModSet>(std::move(*late));
    data = std::move(data).with_mods(late_set);
    EXPECT_EQ(read_text(data, "rez\\in_install.dat"), "mod now");

    // A null mod set reads as no mods at all.
    data = std::move(data).with_mods(nullptr);
    EXPECT_EQ(read_text(data, "rez\\in_install.dat"), "loose now");
    EXPECT_EQ(data.mods_fingerprint(), 0u);
    data = std::move(data).with_mods(late_set);

    // contains asks the source once and reads nothing.
    const auto before = counting->opened().size();
    // The late mod lacks this file, so the question reaches the source, once, and an archive
    // answers it.
    EXPECT_TRUE(data.contains("rez\\in_war2dat.dat"));
    EXPECT_EQ(counting->opened().size(), before + 1);
}

// A read asks the source for a loose file only where the folder's top holds the name's
// first piece, in any letter case; a loose file in a folder that was not there yet is read
// once the listing has aged.
TEST(GameData, LooseFilesAreLookedForUnderTheFoldersTopNamesOnly) {
    const TempDir root;
    write_archive(root / "game" / "War2Dat.mpq",
                  {{"rez\\a.dat", "archive"}, {"art\\b.dat", "archive"}, {"c.dat", "archive"}});
    // Puts rez among the top names, while art and c.dat exist only inside the archive.
    root.write("game/REZ/other.dat", "loose");
    auto counting = std::make_shared<const CountingSource>(root / "game", true);
    auto opened = GameData::open_shared(counting);
    ASSERT_TRUE(opened);
    GameData data = std::move(*opened);
    // Compares the exact spelling, so a check has to use the same letters that were given to read.
    const auto asked = [&](std::string_view name) {
        const auto names = counting->opened();
        return std::find(names.begin(), names.end(), name) != names.end();
    };

    // The top holds rez and war2dat.mpq but no art, so this read goes straight to the archive.
    EXPECT_EQ(read_text(data, "art\\b.dat"), "archive");
    EXPECT_FALSE(asked("art\\b.dat"));
    EXPECT_EQ(read_text(data, "c.dat"), "archive");
    EXPECT_FALSE(asked("c.dat"));
    EXPECT_EQ(read_text(data, "Rez\\a.dat"), "archive");
    // rez is at the top, so the source is asked, has no a.dat there, and the archive answers.
    EXPECT_TRUE(asked("Rez\\a.dat"));
    EXPECT_EQ(read_text(data, "REZ/other.dat"), "loose");

    // Into the folder that was there: read at once. Into a new one: once the listing aged.
    root.write("game/rez/a.dat", "loose now");
    EXPECT_EQ(read_text(data, "rez\\a.dat"), "loose now");
    root.write("game/Art/b.dat", "loose now");
    root.write("game/C.DAT", "loose now");
    // Waits 550 ms against a kTopNamesAge of 500 ms, so the next read lists the folder again and
    // sees art and c.dat.
    std::this_thread::sleep_for(GameData::kTopNamesAge + std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(data, "art\\b.dat"), "loose now");
    EXPECT_EQ(read_text(data, "c.dat"), "loose now");
}

TEST(GameData, EveryThreadMayOpenFromTheSharedSource) {
    const LayeredInstall install;
    // Only the source is shared; each thread opens its own GameData, which belongs to one thread.
    auto source = std::make_shared<const FolderSource>(install.game);
    std::vector<std::thread> threads;
    // Sized up front, so each thread writes its own element and the vector never moves while they
    // run.
    std::vector<std::string> results(4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // i is captured by copy because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            auto data = GameData::open_shared(source);
            if (data) results[i] = read_text(*data, "rez\\in_patch.dat");
        });
    }
    for (auto& t : threads) t.join();
    // A thread whose opening failed leaves its string empty, which fails here.
    for (const auto& r : results) EXPECT_EQ(r, "loose");
}

TEST(GameData, FailuresOfModAndLooseFilesAreFinal) {
    const TempDir dir;
    write_archive(dir / "game/War2Dat.mpq",
                  {{"rez\\mem.dat", "archived"}, {"rez\\denied.dat", "archived"}});
    // A regular file whose every read fails.
    fs::create_directories(dir / "game/rez");
    fs::create_directories(dir / "mods/Broken/rez");
    // Opening /proc/self/mem works, but a read at offset 0 touches an unmapped address and gives
    // an I/O error.
    fs::create_symlink("/proc/self/mem", dir / "game/rez/mem.dat");
    fs::create_symlink("/proc/self/mem", dir / "mods/Broken/rez/modmem.dat");

    auto loose = GameData::open(std::make_unique<FolderSource>(dir / "game"));
    ASSERT_TRUE(loose);
    EXPECT_EQ(read_text(*loose, "rez\\mem.dat"), "error: i/o: Input/output error");
    // contains only opens the file, and that succeeds; the failure shows at the first read.
    EXPECT_TRUE(loose->contains("rez\\mem.dat"));

    auto broken = mods::load_mods(dir / "mods", std::vector<std::string>{"Broken"});
    ASSERT_TRUE(broken);
    // Consumes *loose, which is not used after this.
    GameData with_mod =
        std::move(*loose).with_mods(std::make_shared<const mods::ModSet>(std::move(*broken)));
    EXPECT_EQ(read_text(with_mod, "rez\\modmem.dat"), "error: i/o: Input/output error");

    // A loose file that exists but can't be opened: not contained, yet read fails, and
    // the archived copy of another such name is not a fallback.
    auto source = std::make_unique<MemorySource>();
    source->add("War2Dat.mpq", archive_bytes({{"rez\\archived.dat", "archived"}}));
    source->fail("rez\\denied.dat");
    source->fail("rez\\archived.dat");
    auto memory = GameData::open(std::move(source));
    ASSERT_TRUE(memory);
    // contains takes the failed open as no loose file and goes on to the archives, which hold
    // archived.dat but not denied.dat; read stops at the failure for both.
    EXPECT_FALSE(memory->contains("rez\\denied.dat"));
    EXPECT_EQ(read_text(*memory, "rez\\denied.dat"), "error: i/o: Permission denied");
    EXPECT_TRUE(memory->contains("rez\\archived.dat"));
    EXPECT_EQ(read_text(*memory, "rez\\archived.dat"), "error: i/o: Permission denied");
}

TEST(GameData, NamesFromElsewhereNeverReachFifosDevicesOrSockets) {
    const TempDir dir;
    write_archive(dir / "game/War2Dat.mpq", {{"maps\\net.pud", "archived"}});
    fs::create_directories(dir / "game/maps");
    fs::create_directories(dir / "mods/M/maps");
    // Opening a pipe with no writer would block, and /dev/zero never ends, so a lookup that let
    // one through could hang the caller.
    make_fifo(dir / "game/maps/fifo.pud");
    make_socket(dir / "game/maps/socket.pud");
    fs::create_symlink("/dev/zero", dir / "game/maps/device.pud");
    make_fifo(dir / "mods/M/maps/net.pud");

    auto data = GameData::open(std::make_unique<FolderSource>(dir / "game"));
    ASSERT_TRUE(data);
    for (const char* name : {"maps\\fifo.pud", "maps\\socket.pud", "maps\\device.pud"}) {
        EXPECT_FALSE(data->contains(name)) << name;
        EXPECT_EQ(read_text(*data, name), std::string("error: file not found: ") + name);
    }
    auto mod = mods::load_mods(dir / "mods", std::vector<std::string>{"M"});
    ASSERT_TRUE(mod);
    GameData with_mod =
        std::move(*data).with_mods(std::make_shared<const mods::ModSet>(std::move(*mod)));
    // The mod's pipe is passed over rather than reported, and there is no loose net.pud, so the
    // archive supplies it.
    EXPECT_EQ(read_text(with_mod, "maps\\net.pud"), "archived");
}

TEST(GameData, EmptyHasNothing) {
    GameData data = GameData::empty();
    // With no archives the search loop never runs and the result is the plain not-found error.
    EXPECT_EQ(read_text(data, "rez\\unitdata.dat"), "error: file not found: rez\\unitdata.dat");
    EXPECT_FALSE(data.contains("rez\\unitdata.dat"));
    EXPECT_EQ(data.mods_fingerprint(), 0u);
    EXPECT_TRUE(data.mod_tags().empty());
    EXPECT_EQ(data.archive_count(), 0u);
}

// The seven files of a small valid tileset, under the terrain's names.
void add_tileset(MemorySource& source, std::string_view terrain, std::string_view lower) {
    const std::string base = fmt::format("Art\\bgs\\{}\\", terrain);
    source.add(base + std::string(lower) + ".ppl", Bytes(768, 1));
    // One record of 42 bytes, the unit that the cv4 size check works in.
    source.add(base + std::string(lower) + ".cv4", Bytes(42, 0));
    source.add(base + std::string(lower) + ".vx4", Bytes(32, 0));
    source.add(base + std::string(lower) + ".vr4", Bytes(64, 2));
    const Bytes table = {1, 0, 1, 0, 7, 0};  // 1 x 1, value 7
    for (const char* kind : {"wall", "tree", "rock"}) {
        // The prefix is n and the first letter of the lower-case name: xswamp gives nx_wall.bin.
        source.add(fmt::format("{}n{}_{}.bin", base, lower[0], kind), table);
    }
}

TEST(GameData, LoadsATilesetWithItsChangeTables) {
    auto source = std::make_shared<MemorySource>();
    // Present only because opening fails without an archive.
    source->add("War2Dat.mpq", archive_bytes({{"x", "x"}}));
    add_tileset(*source, "XSwamp", "xswamp");
    add_tileset(*source, "Swamp", "swamp");
    // Replaces the 42 good bytes with 41, which is no multiple of 42.
    source->add("Art\\bgs\\Swamp\\swamp.cv4", Bytes(41, 0));
    add_tileset(*source, "Iceland", "iceland");
    // The table states 2 x 2 entries, which need 4 values, but only one follows the sizes.
    source->add("Art\\bgs\\Iceland\\ni_rock.bin", Bytes{2, 0, 2, 0, 1, 0});

    auto data = GameData::open_shared(source);
    ASSERT_TRUE(data);
    // Opening asked for the archives, so the list below starts after those names.
    const auto before = source->opened().size();
    const auto xswamp = data->load_tileset(3);
    ASSERT_TRUE(xswamp) << message(xswamp.error());
    ASSERT_TRUE(xswamp->wall && xswamp->tree && xswamp->rock);
    EXPECT_EQ(xswamp->rock->values, std::vector<std::uint16_t>{7});
    const auto opened = source->opened();
    // MemorySource lists no top names, so each of the seven reads shows up once, in load order.
    EXPECT_THAT(
        std::vector<std::string>(opened.begin() + static_cast<std::ptrdiff_t>(before),
                                 opened.end()),
        testing::ElementsAre("Art\\bgs\\XSwamp\\xswamp.ppl", "Art\\bgs\\XSwamp\\xswamp.cv4",
                             "Art\\bgs\\XSwamp\\xswamp.vx4", "Art\\bgs\\XSwamp\\xswamp.vr4",
                             "Art\\bgs\\XSwamp\\nx_wall.bin", "Art\\bgs\\XSwamp\\nx_tree.bin",
                             "Art\\bgs\\XSwamp\\nx_rock.bin"));

    // No Forest files were added, so the load ends at the first of them.
    const auto forest = data->load_tileset(0);
    ASSERT_FALSE(forest);
    EXPECT_EQ(message(forest.error()), "file not found: Art\\bgs\\Forest\\forest.ppl");
    const auto swamp = data->load_tileset(2);
    ASSERT_FALSE(swamp);
    EXPECT_EQ(swamp.error().kind, InstallError::Kind::Tileset);
    EXPECT_EQ(message(swamp.error()), "cv4 has 41 bytes, not a multiple of 42");
    const auto iceland = data->load_tileset(1);
    ASSERT_FALSE(iceland);
    EXPECT_EQ(message(iceland.error()), "change table of 6 bytes doesn't hold its 2 x 2 entries");
}

// ---- Path resolution -------------------------------------------------------------------

struct ResolveTree {
    TempDir root;
    fs::path game = root / "game";

    ResolveTree() {
        // Lies beside the game folder, so ..\outside.txt would reach a real file if the lookup let
        // .. through.
        root.write("outside.txt", "outside");
        for (const char* file : {"game/rez/unitdata.dat", "game/Data/Rez/UnitData.Dat", "game/x",
                                 "game/b", "game/x:y", "game/Both/File.txt", "game/Both/FILE.TXT",
                                 "game/Foo/a.txt", "game/FOO/b.txt", "game/REZ2/x"}) {
            // Each file's content is its own path, so reading one tells which was found.
            root.write(file, file);
        }
        fs::create_directories(game / "a");
        // An empty look-alike of REZ2: the exact match for rez2, which leads nowhere.
        fs::create_directories(game / "rez2");
        fs::create_directories(game / "maps/unitdata.dat");
        fs::create_symlink(game / "rez/unitdata.dat", game / "link");
        fs::create_symlink(game / "rez", game / "folderlink");
        fs::create_symlink("/dev/null", game / "null");
        make_fifo(game / "pipe");
        make_socket(game / "sock");
    }
};

TEST(ResolvePath, MatchesPiecesIgnoringCaseAndStaysInside) {
    const ResolveTree tree;
    struct Case {
        std::string name;
        std::optional<std::string> found;  // relative to the game folder
    };
    // With two spellings and no exact match the smaller bytes win: FILE.TXT comes before File.txt
    // because I (0x49) sorts below i (0x69). A match is not final: for foo\a.txt, FOO is tried
    // first, lacks the file, and the search goes back to Foo. Repeated separators between pieces
    // count as one, but a trailing one makes the name fail. The name with a zero byte needs its
    // length of 3, or the string would end after x.
    const Case cases[] = {
        {"REZ\\UNITDATA.DAT", "rez/unitdata.dat"},
        {"rez/unitdata.dat", "rez/unitdata.dat"},
        {"data\\REZ/unitdata.DAT", "Data/Rez/UnitData.Dat"},
        {"..\\outside.txt", std::nullopt},
        {"a\\..\\b", std::nullopt},
        {".\\x", std::nullopt},
        {"x\\.", std::nullopt},
        {"C:\\x", std::nullopt},
        {"x:y", std::nullopt},
        {std::string("x\0y", 3), std::nullopt},
        {"\\rez\\unitdata.dat", "rez/unitdata.dat"},
        {"rez\\\\unitdata.dat", "rez/unitdata.dat"},
        {"rez\\unitdata.dat\\", std::nullopt},
        {std::string(1000000, '\\') + "rez//\\unitdata.dat", "rez/unitdata.dat"},
        {"rez\\unitdata.dat/\\", std::nullopt},
        {"\\", std::nullopt},
        {"maps\\unitdata.dat", std::nullopt},  // a folder named like the file
        {"rez", std::nullopt},
        {"", std::nullopt},
        {"Both\\FILE.TXT", "Both/FILE.TXT"},  // an exact spelling first
        {"Both\\File.txt", "Both/File.txt"},
        {"both\\file.txt", "Both/FILE.TXT"},  // else the first by bytes
        {"foo\\b.txt", "FOO/b.txt"},          // the first folder matching leads nowhere
        {"foo\\a.txt", "Foo/a.txt"},
        {"rez2\\X", "REZ2/x"},  // the exact folder exists but lacks the file
        {"LINK", "link"},
        {"FolderLink\\UnitData.dat", "folderlink/unitdata.dat"},
        {"pipe", std::nullopt},
        {"sock", std::nullopt},
        {"NULL", std::nullopt},
        {"missing\\file", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = resolve_path(tree.game, c.name);
        if (!c.found) {
            // Cuts the name to 40 characters, since one case begins with a million separators.
            EXPECT_FALSE(found) << c.name.substr(0, 40) << " gave " << found->string();
            continue;
        }
        ASSERT_TRUE(found) << c.name.substr(0, 40);
        EXPECT_EQ(found->lexically_normal(), (tree.game / *c.found).lexically_normal())
            << c.name.substr(0, 40);
    }
}

// The top names filter by the first piece as resolve_path splits a name, any letter case.
TEST(ResolvePath, MayResolveByTheFirstPiece) {
    const TempDir dir;
    dir.write("Rez/a.dat", "a");
    dir.write("B.DAT", "b");
    const auto names = entry_names(dir.path());
    ASSERT_TRUE(names);
    // The list is sorted and lower-cased and includes . and .. as well.
    EXPECT_EQ(*names, (std::vector<std::string>{".", "..", "b.dat", "rez"}));
    // Only the first piece counts, after any leading separators: //rez passes although it names a
    // folder and no file.
    for (const char* name : {"rez\\a.dat", "\\REZ/a.dat", "//rez", "b.dat", "B.dat"}) {
        EXPECT_TRUE(may_resolve(name, *names)) << name;
    }
    // The whole piece has to match, so neither re nor rez2 passes for rez, and a name without a
    // piece does not pass either.
    for (const char* name : {"art\\b.dat", "", "\\", "re\\a.dat", "rez2\\a.dat"}) {
        EXPECT_FALSE(may_resolve(name, *names)) << name;
    }
    // No listing at all, rather than an empty one, which would rule out every name.
    EXPECT_EQ(entry_names(dir / "missing"), std::nullopt);
}

TEST(ResolvePath, LinksBackToAFolderAreSearchedOnce) {
    // Two spellings of one link back to the folder double the ways down at every piece, so
    // a long name must not try each way again.
    const testkit::TempDir dir;
    dir.write("mod/target.txt", "t");
    // Both links lead back to mod, so 36 pieces of a give 2^36 ways down, about 69 billion; the
    // test ends in reasonable time only if a folder already searched for the same rest of the name
    // is not searched again.
    fs::create_directory_symlink(".", dir / "mod/a");
    fs::create_directory_symlink(".", dir / "mod/A");
    std::string name;
    for (int i = 0; i < 36; ++i) name += "a\\";
    EXPECT_FALSE(resolve_path(dir / "mod", name + "missing.txt"));
    const auto found = resolve_path(dir / "mod", "A\\a\\A\\TARGET.TXT");
    ASSERT_TRUE(found);
    // The result keeps the links as walked and is not reduced to mod/target.txt.
    EXPECT_EQ(*found, dir / "mod/A/a/A/target.txt");
}

TEST(ResolvePath, OpenInFolderGivesTheFileOrNothing) {
    const ResolveTree tree;
    auto file = open_in_folder(tree.game, "Rez\\UnitData.DAT");
    ASSERT_TRUE(file && *file);
    EXPECT_EQ(text_of(*read_to_end(**file)), "game/rez/unitdata.dat");
    for (const char* name : {"pipe", "sock", "null", "rez", "..\\outside.txt"}) {
        const auto none = open_in_folder(tree.game, name);
        // Nothing found is a success with a null stream, not an error; a missing folder is treated
        // the same way.
        ASSERT_TRUE(none) << name;
        EXPECT_EQ(*none, nullptr) << name;
    }
    const auto missing_folder = open_in_folder(tree.root / "nowhere", "x");
    ASSERT_TRUE(missing_folder);
    EXPECT_EQ(*missing_folder, nullptr);
}

}  // namespace
}  // namespace kh::install
