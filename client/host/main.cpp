/*
 * Picks what the process does from its arguments: an import, a headless run or the SDL front end.
 * An import returns its own status before host::start is reached; a failed start or SDL run is
 * reported with status 1.
 */
#include <cstdio>
#include <string>

#include "client/core/core.h"
#include "client/host/cli.h"
#include "client/host/headless.h"
#include "client/host/import_mode.h"
#include "client/host/start.h"
#include "client/host/update_net.h"
#include "client/shell/sdl.h"

namespace {

int report(const kh::error::Error& error) {
    const std::string text = error.report();
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the HTTP client and its TLS library set up once.
    kh::update::init_network();
    kh::cli::Args args = kh::cli::parse(argc, argv);
    if (args.import) return kh::host::import_mode(*args.import, args.data_dir);

    auto launch = kh::host::start(std::move(args));
    if (!launch) return report(launch.error());
    if (launch->headless) return kh::host::headless_loop(std::move(launch->core));
    auto ran = kh::sdl::run(std::move(launch->core), std::move(launch->title), launch->ui_scale);
    if (!ran) return report(kh::error::Error(ran.error().text));
    return *ran;
}
