// The simulation's shape, checked over its sources: the world record depends on no rule,
// and nothing in sim/ uses floating point, a clock, OS randomness or an unordered
// container, any of which would let two machines step the same game apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh {
namespace {

namespace fs = std::filesystem;

// The folder of this file: sim/ of the checkout the tests were built from.
fs::path sim_folder() { return fs::path(__FILE__).parent_path(); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The source with comments, string and character literals blanked out, line breaks kept,
// so that words in them are not taken for code.
std::string code_only(std::string_view s) {
    // Characters are overwritten, never removed, so an offset in the result is the same offset in
    // the source. nondeterministic_uses relies on this to read header names from the raw text.
    std::string out(s);
    std::size_t i = 0;
    // The bound on out.size() matters: a backslash as the last character of an unclosed literal
    // lets the caller's end run one past the text.
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.size(); ++k) {
            if (out[k] != '\n') out[k] = ' ';
        }
    };
    while (i < s.size()) {
        if (s.compare(i, 2, "//") == 0) {
            // With no line break left, find returns npos and min turns it into the end of the
            // text.
            const std::size_t end = std::min(s.find('\n', i), s.size());
            blank(i, end);
            i = end;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t close = s.find("*/", i + 2);
            // A block comment that is never closed blanks everything to the end.
            const std::size_t end = close == std::string_view::npos ? s.size() : close + 2;
            blank(i, end);
            i = end;
        } else if (s[i] == '"' || s[i] == '\'') {
            // A digit separator (1'000) is no character literal.
            if (s[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1]))) {
                ++i;
                continue;
            }
            const char quote = s[i];
            // A backslash skips two characters, so an escaped quote does not end the literal. A
            // line break does end it, which limits the damage of a stray quote to its own line.
            std::size_t k = i + 1;
            while (k < s.size() && s[k] != quote && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            // The quotes themselves stay; only what lies between them is blanked.
            blank(i + 1, k);
            i = k + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A number token (a preprocessing number) that is a floating literal.
bool is_floating_literal(std::string_view n) {
    // In hexadecimal, e is a digit, so 0x1e5 is an integer and only a point or a p exponent makes
    // the number floating. In decimal, 2e3 is floating through its e alone.
    const bool hex = n.size() > 1 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
    if (hex) return n.find_first_of("pP.") != std::string_view::npos;
    return n.find_first_of(".eE") != std::string_view::npos;
}

// Compared with whole words, so "rand" does not match "random". A match counts wherever the word
// stands in code: as a type, a member or a namespace.
constexpr std::array<std::string_view, 20> kBannedWords = {
    "float",
    "double",
    "unordered_map",
    "unordered_set",
    "unordered_multimap",
    "unordered_multiset",
    "chrono",
    "steady_clock",
    "system_clock",
    "high_resolution_clock",
    "random_device",
    "rand",
    "srand",
    "drand48",
    "getrandom",
    "arc4random",
    "gettimeofday",
    "clock_gettime",
    "time_t",
    "getentropy",
};
// Called as functions (not members), these read the clock.
constexpr std::array<std::string_view, 2> kBannedCalls = {"time", "clock"};
// Compared with the complete text between the delimiters, which is why a header with a folder in
// its name needs an entry of its own.
constexpr std::array<std::string_view, 12> kBannedHeaders = {
    "chrono", "ctime",  "time.h",  "sys/time.h",    "random",        "cmath",
    "math.h", "cfloat", "float.h", "unordered_map", "unordered_set", "sys/random.h",
};

// The directive at `at` (a '#') is an include.
bool is_include(std::string_view code, std::size_t at) {
    // Blanks may stand between the '#' and the word, as in "#  include".
    const std::size_t word = code.find_first_not_of(" \t", at + 1);
    return word != std::string_view::npos && code.substr(word).starts_with("include");
}

// What a source uses that the simulation must not: one text per use, with its line.
std::vector<std::string> nondeterministic_uses(std::string_view source) {
    std::vector<std::string> found;
    const std::string code = code_only(source);
    std::size_t line = 1;
    // The loop has no step of its own: each branch moves i past the whole token it read, so no
    // token is looked at twice.
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '#' && is_include(code, i)) {
            // An include: the header name, angle or quoted.
            const std::size_t end = std::min(code.find('\n', i), code.size());
            // Taken from the raw source, because code_only has blanked a quoted header name. The
            // offsets agree in both texts.
            const std::string_view directive = std::string_view(source).substr(i, end - i);
            const std::size_t open = directive.find_first_of("<\"");
            // When no delimiter was found, open + 1 wraps to 0; the test below then rejects the
            // result whatever close holds.
            const std::size_t close = directive.find_first_of(">\"", open + 1);
            if (open != std::string_view::npos && close != std::string_view::npos) {
                // For "#include <random>" open is 9 and close is 16, so six characters from 10 on
                // are the name.
                const std::string_view header = directive.substr(open + 1, close - open - 1);
                if (std::find(kBannedHeaders.begin(), kBannedHeaders.end(), header) !=
                    kBannedHeaders.end()) {
                    found.push_back("line " + std::to_string(line) + ": <" + std::string(header) +
                                    ">");
                }
            }
            // Stops on the line break, not after it, so the branch above still counts the line.
            // Skipping the directive also keeps <chrono> from being reported again as a banned
            // word.
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < code.size() &&
                    std::isdigit(static_cast<unsigned char>(code[i + 1])))) {
            // Words are consumed whole further down, so this concerns a point and digit directly
            // behind a word, as in "a.5", which is not a literal.
            const bool inside_word = i > 0 && is_word_char(code[i - 1]);
            std::size_t k = i + 1;
            // A sign belongs to the number only right after an exponent letter: "1e-5" is one
            // token, "3-1" is two numbers.
            while (k < code.size() && (is_word_char(code[k]) || code[k] == '.' || code[k] == '\'' ||
                                       ((code[k] == '+' || code[k] == '-') &&
                                        (code[k - 1] == 'e' || code[k - 1] == 'E' ||
                                         code[k - 1] == 'p' || code[k - 1] == 'P')))) {
                ++k;
            }
            const std::string_view number = std::string_view(code).substr(i, k - i);
            if (!inside_word && is_floating_literal(number)) {
                found.push_back("line " + std::to_string(line) + ": " + std::string(number));
            }
            i = k;
        } else if (is_word_char(c)) {
            std::size_t k = i;
            while (k < code.size() && is_word_char(code[k])) ++k;
            const std::string_view word = std::string_view(code).substr(i, k - i);
            // Steps over spaces so that "clock ()" is still seen as a call.
            std::size_t after = k;
            while (after < code.size() && code[after] == ' ') ++after;
            // Looks at the characters just before the word: "u.time" and "p->clock()" are members,
            // while "std::clock()" is not and gets reported.
            const bool member =
                (i >= 1 && code[i - 1] == '.') || (i >= 2 && code.compare(i - 2, 2, "->") == 0);
            const bool call = after < code.size() && code[after] == '(';
            // The two lists differ in strictness: a banned word counts in any position, while time
            // and clock count only as calls on no object, so a variable named time passes.
            const bool banned =
                std::find(kBannedWords.begin(), kBannedWords.end(), word) != kBannedWords.end() ||
                (call && !member &&
                 std::find(kBannedCalls.begin(), kBannedCalls.end(), word) != kBannedCalls.end());
            if (banned) found.push_back("line " + std::to_string(line) + ": " + std::string(word));
            i = k;
        } else {
            ++i;
        }
    }
    return found;
}

// The headers of this program (quoted includes) a source includes.
std::vector<std::string> own_includes(std::string_view source) {
    std::vector<std::string> out;
    // Works on the raw lines, since code_only would blank the very names wanted here.
    std::istringstream lines{std::string(source)};
    for (std::string l; std::getline(lines, l);) {
        const std::size_t hash = l.find_first_not_of(" \t");
        if (hash == std::string::npos || l[hash] != '#') continue;
        if (l.find("include", hash) == std::string::npos) continue;
        const std::size_t open = l.find('"');
        // Without a quote on the line, close becomes npos too, so an angle-bracket include is
        // dropped by the test below.
        const std::size_t close = open == std::string::npos ? open : l.find('"', open + 1);
        if (close != std::string::npos) out.push_back(l.substr(open + 1, close - open - 1));
    }
    return out;
}

// The headers of sim/ outside the record that the record is made of: components, no rules.
const std::set<std::string> kComponentHeaders = {
    "sim/terrain.h",
};

// A header of a rule: in sim/, but neither the record's own nor a component.
// The names of unit-type flag bits (kFlag...) that constexpr declarations in `source`
// declare: they belong in formats/udta.h, one vocabulary for every rule.
std::vector<std::string> flag_declarations(std::string_view source) {
    // Blanking comments and literals first keeps a declaration that is only mentioned in a comment
    // out of the result.
    const std::string code = code_only(source);
    std::vector<std::string> out;
    constexpr std::string_view kKeyword = "constexpr";
    for (std::size_t at = code.find(kKeyword); at != std::string::npos;
         at = code.find(kKeyword, at + 1)) {
        // The first of these characters ends the declared name. For a function that is the opening
        // parenthesis, so its own name is examined and its parameters are not.
        const std::size_t end = code.find_first_of("=;{(", at);
        // With no such character after this keyword there is none after a later one either, so the
        // search can end.
        if (end == std::string::npos) break;
        // Walks back from the terminator over blanks to the end of the name, then over the name to
        // its start. In "constexpr std::uint32_t kFlagA =" this stops behind the A and then at the
        // k, leaving the type out.
        std::size_t stop = end;
        while (stop > at && !is_word_char(code[stop - 1])) --stop;
        std::size_t start = stop;
        while (start > at && is_word_char(code[start - 1])) --start;
        const std::string name = code.substr(start, stop - start);
        if (name.starts_with("kFlag")) out.push_back(name);
    }
    return out;
}

// Whatever lies in sim/ counts as a rule unless it is under sim/world/ or listed as a component,
// so a new header in sim/ is a rule until it is added to that list.
bool is_rule_header(const std::string& header) {
    return header.starts_with("sim/") && !header.starts_with("sim/world/") &&
           !kComponentHeaders.contains(header);
}

// Sorted because directory iteration has no specified order; failures then appear in the same
// order on each run.
std::vector<fs::path> sources_under(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs the scanners on small samples with known answers. Without it, a scanner that found nothing
// at all would let the tests over the real sources pass.
TEST(Layering, TheCheckerFindsWhatItLooksFor) {
    const struct {
        const char* source;
        std::vector<std::string> found;
    } cases[] = {
        {"int x = 3; double y = 1;", {"line 1: double"}},
        {"auto a = 1.5;\nauto b = 2e3;\nauto c = .5f;",
         {"line 1: 1.5", "line 2: 2e3", "line 3: .5f"}},
        {"auto h = 0x1e5 + 0xffe; auto s = 1'000'000; auto k = kLayer2e;", {}},
        {"#include <unordered_map>\nstd::unordered_set<int> s;",
         {"line 1: <unordered_map>", "line 2: unordered_set"}},
        {"#include <chrono>\n#include <random>\n#include <cmath>",
         {"line 1: <chrono>", "line 2: <random>", "line 3: <cmath>"}},
        {"auto t = time(nullptr); auto c = std::clock ();", {"line 1: time", "line 1: clock"}},
        {"u.time = 3; p->clock(); std::random_device d;", {"line 1: random_device"}},
        {"// a double-wide float, 1.5 times\nconst char* s = \"float 2.5\"; char q = '.';", {}},
        {"/* rand()\n unordered_map */ int r = 1;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(nondeterministic_uses(c.source), c.found) << c.source;

    // Covers an angle include, which is left out, and an indented "# include", which is kept.
    EXPECT_EQ(own_includes("#include <vector>\n#include \"sim/tech.h\"\n  # include \"a/b.h\""),
              (std::vector<std::string>{"sim/tech.h", "a/b.h"}));
    EXPECT_TRUE(is_rule_header("sim/tech.h"));
    EXPECT_TRUE(is_rule_header("sim/ai/worker_ai.h"));
    EXPECT_FALSE(is_rule_header("sim/world/unit.h"));
    EXPECT_FALSE(is_rule_header("sim/terrain.h"));
    EXPECT_FALSE(is_rule_header("formats/udta.h"));

    // kCalm lacks the prefix, kFlagC stands in a comment and kFlagD is a parameter, so just the
    // first two names are expected, with either way of initialising.
    EXPECT_EQ(flag_declarations("constexpr std::uint32_t kFlagA =\n    0x1000;\n"
                                "inline constexpr std::uint32_t kFlagB{2};\n"
                                "constexpr std::uint8_t kCalm = 3; // constexpr kFlagC = 1\n"
                                "constexpr bool flagged(std::uint32_t kFlagD);"),
              (std::vector<std::string>{"kFlagA", "kFlagB"}));
}

TEST(Layering, TheSimulationIsDeterministic) {
    const fs::path root = sim_folder();
    const std::vector<fs::path> files = sources_under(root);
    // Guards against a wrong folder: too few files would make the loop below pass while checking
    // next to nothing. ASSERT ends the test here.
    ASSERT_GT(files.size(), 20u) << root;
    for (const fs::path& f : files) {
        if (f.filename() == "layering_test.cpp") continue;  // it names what it bans
        for (const std::string& use : nondeterministic_uses(read_file(f))) {
            ADD_FAILURE() << fs::relative(f, root).string() << " " << use;
        }
    }
}

TEST(Layering, UnitTypeFlagsAreNamedInTheTableHeader) {
    const fs::path root = sim_folder();
    for (const fs::path& f : sources_under(root)) {
        if (f.filename() == "layering_test.cpp") continue;  // it names examples
        for (const std::string& name : flag_declarations(read_file(f))) {
            ADD_FAILURE() << fs::relative(f, root).string() << " declares " << name
                          << " beside its rule; it belongs in formats/udta.h";
        }
    }
}

// Looks at direct includes only: a rule header reached through a component header is not followed
// from here.
TEST(Layering, TheRecordIncludesNoRule) {
    const fs::path root = sim_folder();
    for (const fs::path& f : sources_under(root / "world")) {
        // The generic form uses forward slashes on each platform, so messages read the same
        // everywhere.
        const std::string name = fs::relative(f, root).generic_string();
        for (const std::string& header : own_includes(read_file(f))) {
            if (is_rule_header(header))
                ADD_FAILURE() << name << " includes the rule header " << header;
        }
    }
}

}  // namespace
}  // namespace kh
