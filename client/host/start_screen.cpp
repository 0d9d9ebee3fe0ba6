#include "client/host/start_screen.h"

#include <optional>

#include "client/frontend/acts.h"      // upward: the first screen's choice
#include "client/frontend/campaign.h"  // upward: the first screen's choice
#include "client/script/scene_run.h"   // upward: the first screen's choice

namespace kh::host {

namespace {

namespace step = frontend::step;

constexpr std::uint32_t kIntroBit = 1u << 9;
constexpr std::uint8_t kEntries = 52;
constexpr std::uint8_t kFirstExpansionEntry = 28;

// Why a text is not an unsigned 8-bit number, in the words the integer reader uses.
enum class NumberError : std::uint8_t { Empty, InvalidDigit, TooLarge };

std::string_view words(NumberError e) {
    switch (e) {
        case NumberError::Empty:
            return "cannot parse integer from empty string";
        case NumberError::InvalidDigit:
            return "invalid digit found in string";
        case NumberError::TooLarge:
            return "number too large to fit in target type";
    }
    return "?";
}

// Decimal digits after at most one plus sign, read left to right: the first digit that is
// none, or the first step past 255, decides the error.
std::expected<std::uint8_t, NumberError> parse_u8(std::string_view text) {
    if (text.empty()) return std::unexpected(NumberError::Empty);
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected(NumberError::InvalidDigit);
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::unexpected(NumberError::InvalidDigit);
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::unexpected(NumberError::TooLarge);
    }
    return static_cast<std::uint8_t>(value);
}

std::expected<std::uint8_t, std::string> number_in(std::string_view argument,
                                                   std::string_view text) {
    auto n = parse_u8(argument);
    if (!n) return std::unexpected("bad number in " + std::string(text));
    return *n;
}

struct Split {
    std::string_view name;
    std::string_view argument;
    bool colon = false;
};

Split split(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, colon), text.substr(colon + 1), true};
}

// The score number of a "score-…:N" text: its result prepared in the flow.
std::expected<void, std::string> prepare_score(std::string_view text, frontend::FlowState& flow,
                                               install::GameData& data) {
    const Split s = split(text);
    if (!s.colon || s.name.size() < 6 || !s.name.starts_with("score-")) return {};
    auto entry = parse_u8(s.argument);
    if (!entry) return std::unexpected(std::string(words(entry.error())));
    frontend::preview_result(flow, data, *entry, s.name == "score-victory");
    return {};
}

}  // namespace

std::expected<std::uint8_t, std::string> parse_entry(std::string_view argument,
                                                     std::string_view text) {
    const std::uint8_t entry = KH_TRY(number_in(argument, text));
    if (entry >= kEntries) return std::unexpected(std::string("entries are 0 to 51"));
    return entry;
}

std::expected<FlowSteps, std::string> parse_goto(std::string_view text) {
    const auto [name, argument, colon] = split(text);
    (void)colon;
    if (name == "menu") return FlowSteps{step::Menu{}};
    if (name == "title") return FlowSteps{step::Title{}, step::Menu{}};
    if (name == "multi") return FlowSteps{step::Multiplayer{}, step::Menu{}};
    if (name == "video")
        return FlowSteps{step::Video{KH_TRY(number_in(argument, text))}, step::Menu{}};
    if (name == "custom") return FlowSteps{step::CustomSetup{}, step::Menu{}};
    if (name == "single") return FlowSteps{step::SinglePlayer{}, step::Menu{}};
    if (name == "ending") {
        const std::uint8_t entry = KH_TRY(parse_entry(argument, text));
        return FlowSteps{
            step::Ending{std::uint8_t(entry >= kFirstExpansionEntry), std::uint8_t(entry % 2)}};
    }
    if (name == "mission") return FlowSteps{step::Mission{KH_TRY(parse_entry(argument, text))}};
    if (name == "credits")
        return FlowSteps{step::Credits{std::uint8_t(argument == "bdp")}, step::Menu{}};
    if (name == "campaign") return FlowSteps{step::NewCampaign{}};
    if (name == "settings") return FlowSteps{step::Settings{}, step::Menu{}};
    if (name == "briefing")
        return FlowSteps{step::Briefing{KH_TRY(parse_entry(argument, text))}, step::Menu{}};
    if (name == "act") {
        const auto act = frontend::act_at(KH_TRY(parse_entry(argument, text)));
        if (!act) return std::unexpected(std::string("not the first mission of an act"));
        return FlowSteps{step::Act{*act}, step::Menu{}};
    }
    if (name == "score-defeat" || name == "score-victory") return FlowSteps{step::Score{}};
    if (name == "show-credits") return FlowSteps{step::EditionCredits{}, step::Menu{}};
    return std::unexpected("unknown screen " + std::string(name));
}

std::expected<FlowSteps, std::string> start_screen(const cli::Args& args,
                                                   const settings::Settings& settings,
                                                   frontend::FlowState& flow,
                                                   install::GameData& data) {
    if (args.map) return FlowSteps{step::Game{*args.map, args.setup}};
    if (!args.go_to) {
        const bool play_intro = (settings.bits & kIntroBit) != 0 && !args.no_intro;
        return script::start_steps(false, flow.skip_intro, play_intro);
    }
    FlowSteps steps = KH_TRY(parse_goto(*args.go_to));
    KH_TRY(prepare_score(*args.go_to, flow, data));
    return steps;
}

}  // namespace kh::host
