#include "client/host/import_mode.h"

#include <cstdio>

namespace kh::host {

int import_mode(const std::filesystem::path&, const std::optional<std::filesystem::path>&) {
    std::fputs("the import from the command line is not built yet\n", stderr);
    return 18;
}

}  // namespace kh::host
