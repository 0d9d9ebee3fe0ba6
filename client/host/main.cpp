#include <fmt/core.h>

#include "client/host/cli.h"
#include "client/host/update_net.h"
#include "client/host/version.h"

int main(int argc, char** argv) {
    // Before any thread starts: the HTTP client and its TLS library set up once.
    kh::update::init_network();
    const auto args = kh::cli::parse(argc, argv);
    static_cast<void>(args);  // start-up takes them once it exists
    fmt::print("Keelhaven {}\n", kh::client::version());
    return 0;
}
