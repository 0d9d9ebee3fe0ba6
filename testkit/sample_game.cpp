// Writes the synthetic game files into a folder, so that the program can be tried without a
// copy of the game: `keelhaven --import DIR` imports them, `keelhaven --install DIR` reads
// them in place.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "testkit/game_data.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    try {
        kh::testkit::write_game_folder(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "can't write the sample game files into %s: %s\n", argv[1], e.what());
        return 1;
    }
    std::printf("wrote the sample game files into %s\n", argv[1]);
    return 0;
}
