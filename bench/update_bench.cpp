// update::download of a 100 MB installer from an HTTPS server on 127.0.0.1: the body is
// streamed to disk and hashed on the way, never held whole. Aim: the process's peak memory
// grows by a few MB at most (peak_growth_MB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fmt/core.h>

#include <string>

#include "base/sha256.h"
#include "client/host/update_net.h"
#include "testkit/local_http.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

constexpr std::uint64_t kSize = 100'000'000;

class NoLaunch final : public update::Launcher {
  public:
    std::expected<void, std::error_code> start_installer(const std::filesystem::path&) override {
        return {};
    }
    std::expected<void, std::error_code> open_url(std::string_view) override { return {}; }
};

// The digest of kSize bytes 'k', as the test server sends them.
std::string digest_of_body() {
    Sha256 digest;
    const std::string piece(64 * 1024, 'k');
    for (std::uint64_t left = kSize; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        digest.add({piece.data(), n});
        left -= n;
    }
    return digest.hex_digest();
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Download100MB(benchmark::State& state) {
    testkit::LocalHttpServer server(true, [](std::string_view) {
        testkit::HttpReply reply;
        reply.generated = kSize;
        return reply;
    });
    testkit::TempDir temp;
    NoLaunch launcher;
    update::Release release{
        "2.0.0", "",
        update::ReleaseAsset{"keelhaven-2.0.0-linux-x86_64.AppImage", server.url("/installer"),
                             kSize, digest_of_body()}};
    update::DownloadPlan plan;
    // The address check compares ports: the prefix is the server's own address.
    plan.prefix = server.url("/");
    plan.temp_root = temp.path();
    plan.net.ca_file = server.certificate();
    // A first transfer sets up the TLS and HTTP machinery outside the measured growth.
    (void)update::fetch_feed(server.url("/warm"), plan.net);
    const long before = peak_kib();
    for (auto _ : state) {
        auto result = update::download(release, plan, launcher);
        if (!result) state.SkipWithError(result.error().full_text().c_str());
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    state.counters["peak_growth_MB"] = static_cast<double>(peak_kib() - before) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Download100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
