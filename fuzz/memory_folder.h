// The scratch files of the fuzz targets that write files go to the machine's memory file
// system where there is one: a folder tree laid out and removed for every input costs
// milliseconds on a disk under load, and microseconds there.
#pragma once

#include <unistd.h>

#include <cstdlib>

namespace kh::fuzz {

// Points TMPDIR, which every scratch and unpack folder is made under, at /dev/shm when it
// is a folder this process may write; otherwise leaves it alone. Call before the first
// folder is made (from LLVMFuzzerInitialize).
inline void use_memory_folder() {
    if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
}

}  // namespace kh::fuzz
