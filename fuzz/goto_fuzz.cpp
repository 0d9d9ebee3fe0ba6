// Arbitrary bytes as the text of --goto: no crash, an answer that does not change when asked
// again, at least one step for a text that reads, and every campaign entry it names one of
// the 52, every act one that begins at its entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "client/frontend/acts.h"
#include "client/host/goto_text.h"

using namespace kh;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::uint8_t kEntries = 52;

void check_step(const frontend::FlowStep& step) {
    namespace step_kind = frontend::step;
    if (const auto* m = std::get_if<step_kind::Mission>(&step)) check(m->entry < kEntries);
    if (const auto* b = std::get_if<step_kind::Briefing>(&step)) check(b->entry < kEntries);
    if (const auto* e = std::get_if<step_kind::Ending>(&step))
        check(e->campaign < 2 && e->race < 2);
    if (const auto* a = std::get_if<step_kind::Act>(&step)) {
        check(frontend::act_at(a->act.entry) == a->act);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto steps = host::parse_goto(text);
    check(host::parse_goto(text) == steps);
    if (steps) {
        check(!steps->empty());
        for (const auto& step : *steps) check_step(step);
    } else {
        check(!steps.error().empty());
    }
    const auto colon = text.find(':');
    const std::string_view argument = colon == std::string_view::npos ? "" : text.substr(colon + 1);
    if (const auto entry = host::parse_entry(argument, text)) check(*entry < kEntries);
    if (const auto score = host::goto_score(text); score && *score) {
        check(text.starts_with("score-") && colon != std::string_view::npos);
        check(score->value().victory == text.starts_with("score-victory:"));
    }
    return 0;
}
