// A program in innoextract's place for the installer tests, steered by a plan folder named by
// KEELHAVEN_FAKE_PLAN. Each run records its arguments (args-<n>, one a line) and its process
// id (pid-<n>). A run with "--list" prints list.out and list.err and exits with list.status;
// any other run writes the files of extract.files ("<name> <size>" lines) below the
// "--output-dir" folder, waits extract.delay_ms after each, writes extract.err and
// extract.err_size bytes on standard error, hangs when extract.hang exists, ends itself with
// the signal in extract.signal, and exits with extract.status.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int number(const fs::path& path, int otherwise) {
    const std::string text = read(path);
    return text.empty() ? otherwise : std::atoi(text.c_str());
}

void record(const fs::path& plan, int argc, char** argv) {
    int run = 0;
    while (fs::exists(plan / ("args-" + std::to_string(run)))) ++run;
    std::ofstream(plan / ("pid-" + std::to_string(run))) << ::getpid();
    std::ofstream args(plan / ("args-" + std::to_string(run)));
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
}

int extract(const fs::path& plan, const fs::path& output) {
    std::istringstream files(read(plan / "extract.files"));
    const int delay = number(plan / "extract.delay_ms", 0);
    std::string name;
    std::size_t size = 0;
    while (files >> name >> size) {
        fs::create_directories((output / name).parent_path());
        std::ofstream(output / name, std::ios::binary) << std::string(size, 'x');
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    std::cerr << read(plan / "extract.err")
              << std::string(number(plan / "extract.err_size", 0), 'e');
    std::cerr.flush();
    if (fs::exists(plan / "extract.hang")) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (const int signal = number(plan / "extract.signal", 0)) ::raise(signal);
    return number(plan / "extract.status", 0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* plan_env = std::getenv("KEELHAVEN_FAKE_PLAN");
    if (plan_env == nullptr) return 99;
    const fs::path plan = plan_env;
    record(plan, argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--list") {
        std::cout << read(plan / "list.out");
        std::cerr << read(plan / "list.err");
        return number(plan / "list.status", 0);
    }
    fs::path output;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--output-dir") output = argv[i + 1];
    return extract(plan, output);
}
