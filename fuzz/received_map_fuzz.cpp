// Arbitrary bytes as a map name a network host sent: the single-name check and the name a
// received map is stored under. Whatever the host says, the stored name is one plain file
// name in the received-maps folder: the cleaned stem, "-", 16 hex digits, ".pud".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/le.h"
#include "client/host/storage.h"

using namespace kh;

namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_';
}

void check_single_name(std::string_view name) {
    if (!storage::is_single_name(name)) return;
    if (name.empty() || name == "." || name == "..") __builtin_trap();
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        __builtin_trap();
    }
}

void check_stored_name(std::string_view name, std::uint64_t hash) {
    const std::string file = storage::received_map_name(name, hash);
    constexpr std::size_t kTail = 1 + 16 + 4;  // "-", the hash, ".pud"
    if (!storage::is_single_name(file) || file.size() <= kTail || file.size() > 40 + kTail) {
        __builtin_trap();
    }
    const std::string_view stem = std::string_view(file).substr(0, file.size() - kTail);
    for (const char c : stem) {
        if (!plain(c)) __builtin_trap();
    }
    if (stem.front() == ' ' || stem.back() == ' ') __builtin_trap();
    if (!std::string_view(file).ends_with(".pud") || storage::is_temporary_name(file)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 0;
    if (size >= 8) {
        hash = le::u64({data, 8}, 0);
        data += 8;
        size -= 8;
    }
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    check_single_name(name);
    check_stored_name(name, hash);
    return 0;
}
