// Errors with context: an underlying error's text plus the context texts that say what was
// being done, wrapped once more at each level that adds one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kh::error {

class Error {
  public:
    // The underlying error: a module's display text, or a system error's text.
    explicit Error(std::string cause) : cause_(std::move(cause)) {}
    explicit Error(std::error_code code) : cause_(code.message()), code_(code) {}

    // The same error with `text` as its new outermost context.
    Error context(std::string text) &&;

    // The outermost context alone, or the cause without context.
    const std::string& short_text() const;
    // The contexts from the outermost in, then the cause, joined by ": ".
    std::string full_text() const;
    // What main prints: "Error: " and the outermost context, then a blank line, "Caused by:"
    // and each inner context and the cause indented by four blanks (numbered when several).
    std::string report() const;

    const std::string& cause() const { return cause_; }
    std::error_code code() const { return code_; }  // empty unless a system error
    const std::vector<std::string>& contexts() const { return contexts_; }  // innermost first

  private:
    std::string cause_;
    std::error_code code_;
    std::vector<std::string> contexts_;
};

// The context texts of start-up, network play and the update check.
namespace context {

std::string reading(std::string_view path_or_name);  // "reading {}"
std::string the_map(std::string_view name);          // "the map {}"
std::string mod_option(std::string_view name);       // "--mod {}"
std::string find_address(std::string_view address);  // "can't find the address {}"
std::string listen_on(std::uint16_t port);           // "can't listen on port {} (…)"
inline constexpr std::string_view kSayingHello = "saying hello";
inline constexpr std::string_view kSayingReady = "saying ready";
inline constexpr std::string_view kAccepting = "accepting a connection";
inline constexpr std::string_view kStartingGame = "starting the game";
std::string reading_feed(std::string_view path);  // "reading the feed {}"
inline constexpr std::string_view kStartingInstaller = "starting the installer";

}  // namespace context

}  // namespace kh::error
