#pragma once

#include <functional>
#include <string>
#include <thread>

namespace kh {

// Starts a thread that carries `name` (such as "music read" or "net-read-2") in the
// system's thread list and in diagnostics; the OS keeps at most 15 bytes of it.
std::thread spawn_thread(std::string name, std::function<void()> body);

// The name given to the calling thread by spawn_thread, or "" for others.
const std::string& current_thread_name();

}  // namespace kh
