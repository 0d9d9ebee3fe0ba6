// Reads arbitrary bytes as a release feed's reply: never a crash, and whatever is offered
// keeps the release rules (on the release site, an asset only with a plain name, a size and
// a digest).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "client/host/update_feed.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kPrefix = "https://example.test/k/k/";
    for (auto platform : {update::Platform::Linux, update::Platform::None}) {
        auto answer = update::read_answer(body, kPrefix, "0.11.0", platform);
        const auto* release = std::get_if<update::Release>(&answer);
        if (!release) continue;
        if (!update::address_allowed(release->page, kPrefix)) __builtin_trap();
        if (release->asset) {
            const auto& asset = *release->asset;
            if (platform == update::Platform::None) __builtin_trap();
            if (!update::asset_name_allowed(asset.name, platform)) __builtin_trap();
            if (!update::address_allowed(asset.url, kPrefix)) __builtin_trap();
            if (asset.size == 0 || asset.sha256.size() != 64) __builtin_trap();
        }
    }
    (void)update::parse_version(body);
    return 0;
}
