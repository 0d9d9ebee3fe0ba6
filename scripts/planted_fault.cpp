// A program with planted faults, built with the sanitizers: ./dev runs it to check that
// their reports name the faulty function (they print bare addresses without a working
// symbolizer).
#include <cstdio>
#include <cstring>

// Writes one element past a heap array (AddressSanitizer).
__attribute__((noinline)) int planted_heap_overflow(int past) {
    int* values = new int[4]();
    values[4 + past] = 1;
    const int first = values[0];
    delete[] values;
    return first;
}

// Overflows a signed addition (UndefinedBehaviorSanitizer).
__attribute__((noinline)) int planted_signed_overflow(int by) { return 2147483647 + by; }

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "heap") == 0) return planted_heap_overflow(argc - 2);
    if (argc == 2 && std::strcmp(argv[1], "ub") == 0) return planted_signed_overflow(argc - 1);
    std::fprintf(stderr, "usage: planted_fault heap|ub\n");
    return 2;
}
