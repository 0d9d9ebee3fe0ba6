/*
 * Assembles a made-up game folder on disk: three archives written through write_mpq, a two-byte
 * program file and three map files of filler bytes. write_import_game drives the rest and takes
 * the main archive's contents from check_archive_files, which gives back just the list, so a
 * caller can alter it before writing an archive of its own.
 */
#include "testkit/import_game.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "formats/tileset.h"
#include "testkit/art_files.h"
#include "testkit/game_data.h"
#include "testkit/table_bytes.h"

namespace kh::testkit {
namespace {

// Makes the missing parent folders first, since an ofstream creates a file but no directory.
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("writing " + path.string() + " failed");
}

}  // namespace

std::vector<MpqFileSpec> check_archive_files() {
    std::vector<MpqFileSpec> files;
    files.push_back({"rez\\unitdata.dat", unit_data_bytes(game_unit_types()), MpqPacking::Pkware});
    const std::vector<std::optional<FontGlyph>> glyphs{FontGlyph{2, 1, 0, 0, ByteVec{0x28}}};
    files.push_back({"Art\\font10x.fnt", font_file('A', 'A', 8, 10, glyphs)});
    const std::vector<std::string> strings{"one", "two"};
    files.push_back({"rez\\network.tbl", tbl_file(strings)});
    const auto names = tileset::file_names(0);
    const auto tiles = game_tileset();
    // Names and contents pair up by index, so tileset 0 must have at least as many names as
    // game_tileset gives files.
    for (std::size_t i = 0; i < tiles.size(); ++i) files.push_back({(*names)[i], tiles[i]});
    files.push_back({"Art\\Title_Rel_BNE.pcx", ByteVec(64, 0x0A)});
    return files;
}

void write_small_mpq(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    MpqArchiveSpec spec;
    spec.files.push_back({"readme.txt", ByteVec{'h', 'i'}});
    write_mpq(path, spec);
}

void write_import_game(const std::filesystem::path& folder) {
    // write_mpq does not create folders, so this one must exist before the first archive is
    // written.
    std::filesystem::create_directories(folder);
    MpqArchiveSpec main;
    main.files = check_archive_files();
    write_mpq(folder / "War2Dat.mpq", main);
    write_small_mpq(folder / "Install.mpq");
    write_small_mpq(folder / "War2Patch.mpq");
    write_bytes(folder / "Warcraft II BNE.exe", ByteVec{'M', 'Z'});
    // Each map has its own size and fill byte, so a copy that mixes them up shows.
    write_bytes(folder / "Maps" / "a.pud", ByteVec(100, 1));
    write_bytes(folder / "Maps" / "b.pud", ByteVec(200, 2));
    write_bytes(folder / "Maps" / "sub" / "c.pud", ByteVec(300, 3));
}

}  // namespace kh::testkit
