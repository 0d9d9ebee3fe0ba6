// Bytes as a CD image chosen for import: planned (the game folder, or the archive of the
// disc's installer) and, when the plan is small, extracted into an unpack folder that goes
// again at once. Nothing may be written outside it, and nothing may crash.
#include <cstddef>
#include <cstdint>

#include "fuzz/disc_fuzz.h"
#include "fuzz/memory_folder.h"
#include "import/disc/plan.h"

// The image and the unpack folder both lie under TMPDIR.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kh::fuzz::use_memory_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Entries may share sectors, so a small image can plan gigabytes.
    constexpr std::uint64_t kMaxExtracted = 16u << 20;
    const auto path = kh::fuzz::write_scratch("plan.iso", {data, size});
    auto plan = kh::disc::plan_image(path);
    if (!plan) {
        (void)plan.error().fmt();
        return 0;
    }
    std::uint64_t total = 0;
    for (const auto& file : plan->files) {
        if (file.size > kMaxExtracted - total) return 0;
        total += file.size;
    }
    auto source = kh::disc::extract_image(*plan, path, [](const kh::import::ImportProgress&) {});
    if (!source) (void)source.error().fmt();
    return 0;
}
