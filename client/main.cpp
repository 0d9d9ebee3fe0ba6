/*
 * Prints the program's name and the client's version, then exits successfully.
 */
#include <fmt/core.h>

#include "client/version.h"

int main() {
    fmt::print("Keelhaven {}\n", kh::client::version());
    return 0;
}
