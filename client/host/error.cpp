/*
 * Holds an error's cause plus a stack of contexts, innermost first, and renders them by walking
 * the vector backwards so that the latest context comes first. report() opens with short_text()
 * and then lists what that leaves out. The functions in the context namespace build texts to hand
 * to Error::context.
 */
#include "client/host/error.h"

#include <fmt/core.h>

namespace kh::error {

// The text is added to this object, which is then moved into the result, so a named error needs
// std::move and is left moved-from.
Error Error::context(std::string text) && {
    contexts_.push_back(std::move(text));
    return std::move(*this);
}

const std::string& Error::short_text() const {
    return contexts_.empty() ? cause_ : contexts_.back();
}

std::string Error::full_text() const {
    std::string out;
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        out += *it;
        out += ": ";
    }
    return out + cause_;
}

std::string Error::report() const {
    std::string out = fmt::format("Error: {}", short_text());
    if (contexts_.empty()) return out;
    // The causes below the outermost context, from the outside in.
    std::vector<const std::string*> causes;
    // Skips the newest context, which the first line already shows; with one context just the
    // cause remains, unnumbered.
    for (auto it = contexts_.rbegin() + 1; it != contexts_.rend(); ++it) causes.push_back(&*it);
    causes.push_back(&cause_);
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < causes.size(); ++i) {
        out += causes.size() == 1 ? fmt::format("\n    {}", *causes[i])
                                  : fmt::format("\n    {}: {}", i, *causes[i]);
    }
    return out;
}

namespace context {

std::string reading(std::string_view path_or_name) {
    return fmt::format("reading {}", path_or_name);
}

std::string the_map(std::string_view name) { return fmt::format("the map {}", name); }

std::string mod_option(std::string_view name) { return fmt::format("--mod {}", name); }

std::string find_address(std::string_view address) {
    return fmt::format("can't find the address {}", address);
}

std::string listen_on(std::uint16_t port) {
    return fmt::format("can't listen on port {} (is another game already hosted there?)", port);
}

std::string reading_feed(std::string_view path) { return fmt::format("reading the feed {}", path); }

}  // namespace context

}  // namespace kh::error
