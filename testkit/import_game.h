// Game folders for the import's tests and benchmarks, written by our code: War2Dat.mpq holds
// just the files the game check reads, and Install.mpq and War2Patch.mpq a file each.
#pragma once

#include <filesystem>
#include <vector>

#include "testkit/mpq_builder.h"

namespace kh::testkit {

// The files of the check's War2Dat.mpq: the unit table, a font, a string table, the Forest
// tileset and the Battle.net title picture, all readable.
std::vector<MpqFileSpec> check_archive_files();

// An archive holding one small file.
void write_small_mpq(const std::filesystem::path& path);

// `folder` with War2Dat.mpq (check_archive_files), Install.mpq, War2Patch.mpq, a program
// file, and Maps with a.pud, b.pud and sub/c.pud.
void write_import_game(const std::filesystem::path& folder);

}  // namespace kh::testkit
