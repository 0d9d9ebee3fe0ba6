/*
 * Names a new thread from inside, before its body runs, using thread-local storage.
 */
#include "base/thread.h"

#include <pthread.h>

#include <utility>

namespace kh {

namespace {
thread_local std::string g_thread_name;
}

std::thread spawn_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        g_thread_name = name;
        // A longer name would be refused whole, so it is cut first.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    });
}

const std::string& current_thread_name() { return g_thread_name; }

}  // namespace kh
