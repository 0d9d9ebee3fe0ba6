// Test support: two network namespaces joined by a veth pair.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace kh::net {

// Two network namespaces joined by a veth pair with link-local addresses (side a .1, side b
// .2), for a link that can be cut or broadcast over. Needs the right to make them; `ready` says
// whether it was there.
class CutCable {
  public:
    CutCable() : a_(name('a')), b_(name('b')) {
        ready_ =
            run(fmt::format("ip netns add {0} && ip netns add {1} && "
                            "ip link add {0} netns {0} type veth peer name {1} netns {1} && "
                            "ip -n {0} addr add 169.254.77.1/24 dev {0} && ip -n {1} addr add "
                            "169.254.77.2/24 dev {1} && "
                            "ip -n {0} link set {0} up && ip -n {1} link set {1} up && "
                            // A way out for broadcasts to 255.255.255.255.
                            "ip -n {0} route add default dev {0} && "
                            "ip -n {1} route add default dev {1}",
                            a_, b_));
    }
    ~CutCable() { run(fmt::format("ip netns del {} ; ip netns del {}", a_, b_)); }
    bool ready() const { return ready_; }

    // Runs `make` on a thread inside namespace a or b: a socket made there stays there.
    template <class F>
    auto in(bool side_a, F make) {
        decltype(make()) made{};
        std::thread([&] {
            const std::string path = "/var/run/netns/" + (side_a ? a_ : b_);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0) made = make();
            if (fd >= 0) ::close(fd);
        }).join();
        return made;
    }
    void cut() { run(fmt::format("ip -n {0} link set {0} down", a_)); }

  private:
    static std::string name(char side) { return fmt::format("kh{}{}", ::getpid(), side); }
    static bool run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string a_, b_;
    bool ready_ = false;
};

}  // namespace kh::net
