/*
 * Finds the player's mods on disk, reads their descriptions and lists their files. load_mods
 * checks each requested name, matches it to a folder of the mods folder and passes that folder to
 * read_mod, whose text goes through parse_mod_toml; list_mods takes the same path for every
 * validly named folder it finds. Failures to open or read a description leave its fields empty,
 * while a bad or unknown name ends load_mods with an error. ModSet builds its map names and its
 * fingerprint on list_files, whose sorted result keeps both independent of directory order. The
 * fingerprint is worked out once and then kept.
 */
#include "formats/mods.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fnv.h"
#include "base/stream.h"
#include "base/utf8.h"
#include "formats/path_resolution.h"

namespace kh::mods {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashPiece = 64 * 1024;

// ---- Text ------------------------------------------------------------------------------

// A name between double quotes, with the escapes a reader of an error line needs.
std::string quoted_name(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the "below 0x20"
        // test; the cast lets UTF-8 text through unescaped.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", b);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Control characters go: code points below 32, 127, and 128 to 159 (0xc2 0x80-0x9f).
std::string without_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Works on UTF-8 bytes: 0xc2 0x85 is dropped as a pair, but 0xc3 0x85 (the letter Å)
        // stays, because 0x85 counts as a control only right after 0xc2. 0xc2 0xa0, the no-break
        // space, stays too.
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7f) continue;
        if (b == 0xc2 && i + 1 < s.size()) {
            const auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {
                // Steps over the second byte; the loop's own increment then passes it.
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// A string read from a line, with the place where reading can go on.
struct Quoted {
    std::string text;
    std::size_t end;  // just past the closing quote
};

// The string whose opening quote is s[at]: a backslash takes the next character as it is,
// and the line must hold the closing quote.
std::optional<Quoted> read_quoted(std::string_view s, std::size_t at) {
    std::string raw;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == '\\') {
            // A backslash as the last character has nothing to take, so the string counts as
            // unclosed.
            if (++i == s.size()) return std::nullopt;
            raw += s[i];
        } else if (s[i] == '"') {
            // For "a\"b" with its quotes, the text is a"b and the closing quote is at 5, so end is
            // 6. Controls are removed after unescaping, so an escaped one goes as well.
            return Quoted{without_controls(raw), i + 1};
        } else {
            raw += s[i];
        }
    }
    return std::nullopt;
}

// Text after the closing quote is ignored: "1.0" # beta gives 1.0. A value that is unquoted or
// left open gives an empty string, the same as a key that isn't there.
std::string quoted_value(std::string_view value) {
    if (!value.starts_with('"')) return {};
    auto q = read_quoted(value, 0);
    return q ? std::move(q->text) : std::string();
}

// Every quoted string after the "[" on the line, up to the first one left open.
std::vector<std::string> authors_value(std::string_view value) {
    std::vector<std::string> authors;
    if (!value.starts_with('[')) return authors;
    std::size_t pos = 1;
    for (;;) {
        const std::size_t quote = value.find('"', pos);
        if (quote == std::string_view::npos) break;
        auto q = read_quoted(value, quote);
        if (!q) break;
        authors.push_back(std::move(q->text));
        // Going on from past the closing quote keeps an escaped quote inside one name from being
        // taken as the start of the next.
        pos = q->end;
    }
    return authors;
}

// ---- Folders ---------------------------------------------------------------------------

std::string file_name_text(const fs::path& path) { return utf8::lossy(path.filename().native()); }

// A folder's entries, sorted by name so that nothing hangs on the system's listing order;
// unreadable entries are left out. Nothing when the folder can't be listed.
std::optional<std::vector<fs::directory_entry>> sorted_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<fs::directory_entry> entries;
    // The error_code form of increment doesn't report file system errors by throwing; an error
    // midway ends the loop and the entries gathered so far are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

bool is_folder(const fs::directory_entry& entry) {
    // With an error_code the query answers false on failure, so a broken link is simply not a
    // folder. A mod's top folder may be a link, unlike the folders inside it, which list_files
    // doesn't enter through links.
    std::error_code ec;
    return entry.is_directory(ec);  // links followed
}

bool less_ignoring_case(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        return static_cast<unsigned char>(ascii::to_lower(x)) <
               static_cast<unsigned char>(ascii::to_lower(y));
    });
}

// The first matching folder of the mods folder, or nothing.
std::optional<fs::directory_entry> find_mod_folder(const fs::path& mods_folder,
                                                   std::string_view name) {
    const auto entries = sorted_entries(mods_folder);
    if (!entries) return std::nullopt;
    for (const auto& entry : *entries) {
        // The name is compared first, so the file system is asked about matching entries alone. A
        // plain file with the wanted name is passed over and the search goes on.
        if (ascii::equal_ignoring_case(file_name_text(entry.path()), name) && is_folder(entry))
            return entry;
    }
    return std::nullopt;
}

// The file's bytes into the hash, in pieces; a file that won't open adds nothing, and a
// read error ends its contents where they stand.
void hash_contents(fnv::Hasher& hash, const fs::path& path, std::vector<std::uint8_t>& piece) {
    // The buffer must not be empty: a read into it would give 0 bytes, which is taken here as the
    // end of the file.
    auto file = FileStream::open_regular(path);
    if (!file || !*file) return;
    for (;;) {
        const auto n = (*file)->read(piece);
        if (!n || *n == 0) return;
        // A read may fill just part of the buffer; the rest still holds older bytes and must stay
        // out of the hash.
        hash.bytes(std::span(piece).first(*n));
    }
}

}  // namespace

// "Foo" with version "1.2" gives "Foo 1.2"; without a version there is no trailing space.
std::string ModTag::fmt() const { return version.empty() ? name : name + " " + version; }

std::string message(const ModError& e) {
    switch (e.kind) {
        case ModError::Kind::BadName:
            return quoted_name(e.name) +
                   " is not a valid mod name (letters, digits, space, - _ . only; no path)";
        case ModError::Kind::NotFound:
            return "no mod named " + quoted_name(e.name) + " in the mods folder";
    }
    // Reached only if kind holds a value outside the cases above. With no default case, a compiler
    // can warn when a new kind is left out.
    return "mods: ?";
}

fs::path mods_dir(const fs::path& data_folder) { return data_folder / kModsFolder; }

bool is_valid_name(std::string_view name) {
    // The empty check must come first, as front() and back() below need at least one character.
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '_' || c == '.';
    };
    if (!std::all_of(name.begin(), name.end(), allowed)) return false;
    // Refusing a dot or space at either end also rules out "." and "..", which the character test
    // alone would let through. "v1.2" passes.
    const auto end_ok = [](char c) { return c != ' ' && c != '.'; };
    return end_ok(name.front()) && end_ok(name.back());
}

// Keeps the order of the names given. The first bad or missing name fails the whole call, and no
// partial list is returned.
std::expected<std::vector<Mod>, ModError> load_mods(const fs::path& mods_folder,
                                                    std::span<const std::string> names) {
    std::vector<Mod> result;
    for (const std::string& name : names) {
        // Checked before the disk is touched, so a name holding a path separator never gets as far
        // as the lookup.
        if (!is_valid_name(name)) return std::unexpected(ModError{ModError::Kind::BadName, name});
        const auto entry = find_mod_folder(mods_folder, name);
        if (!entry) return std::unexpected(ModError{ModError::Kind::NotFound, name});
        // From here on the folder's own spelling is used, not the caller's.
        std::string folder_name = file_name_text(entry->path());
        // A mod asked for twice keeps its first place: "Foo", "Bar", "foo" with folders Foo and
        // Bar loads Foo, then Bar.
        const bool active = std::any_of(result.begin(), result.end(), [&](const Mod& m) {
            return ascii::equal_ignoring_case(m.folder_name, folder_name);
        });
        if (!active) result.push_back(read_mod(std::move(folder_name), entry->path()));
    }
    return result;
}

Mod read_mod(std::string folder_name, const fs::path& folder) {
    // Stays empty when the description is missing, isn't a regular file or can't be read; parsing
    // it then gives a ModInfo with just folder_name set.
    std::string text;
    if (const auto path = install::resolve_path(folder, kDescriptionFile)) {
        if (auto file = FileStream::open_regular(*path); file && *file) {
            if (const auto bytes = read_to_end(**file)) text = utf8::lossy(*bytes);
        }
    }
    return Mod{parse_mod_toml(std::move(folder_name), text), folder};
}

// Reads a small part of TOML, line by line. Lines without "=" are passed over, table headers among
// them, so a key counts the same under any header. When a key is repeated the last one wins, even
// if its value reads as empty.
ModInfo parse_mod_toml(std::string folder_name, std::string_view text) {
    ModInfo info;
    info.folder_name = std::move(folder_name);
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Without a newline the line above took all the rest, and the empty text ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

        line = utf8::trim(line);
        // Splits at the first "=", so a value may hold more of them.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = utf8::trim(line.substr(0, eq));
        const std::string_view value = utf8::trim(line.substr(eq + 1));
        if (key == "name") {
            info.name = quoted_value(value);
        } else if (key == "version") {
            info.version = quoted_value(value);
        } else if (key == "description") {
            info.description = quoted_value(value);
        } else if (key == "authors") {
            info.authors = authors_value(value);
        }
    }
    return info;
}

std::vector<ModInfo> list_mods(const fs::path& mods_folder) {
    std::vector<ModInfo> found;
    const auto entries = sorted_entries(mods_folder);
    if (!entries) return found;
    for (const auto& entry : *entries) {
        std::string name = file_name_text(entry.path());
        if (!is_folder(entry) || !is_valid_name(name)) continue;
        // The list holds ModInfo, so the folder path that read_mod also returns is not kept.
        found.push_back(read_mod(std::move(name), entry.path()));
    }
    // Stable over the byte-sorted listing: names equal but for case keep their byte order.
    std::sort(found.begin(), found.end(), [](const ModInfo& a, const ModInfo& b) {
        if (less_ignoring_case(a.folder_name, b.folder_name)) return true;
        if (less_ignoring_case(b.folder_name, a.folder_name)) return false;
        return a.folder_name < b.folder_name;
    });
    return found;
}

std::vector<ModFile> list_files(const fs::path& folder) {
    std::vector<ModFile> files;
    struct Pending {
        fs::path folder;
        std::string relative;  // of the folder, empty at the top
    };
    // An explicit stack in place of recursion. The order of the visits doesn't matter, as the
    // result is sorted at the end.
    std::vector<Pending> pending = {{folder, {}}};
    while (!pending.empty()) {
        // Moved out before the pop, so that pushing subfolders below can't invalidate it.
        const Pending at = std::move(pending.back());
        pending.pop_back();
        const auto entries = sorted_entries(at.folder);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const std::string name = file_name_text(entry.path());
            std::string relative = at.relative.empty() ? name : at.relative + "\\" + name;
            std::error_code ec;
            // Linked folders are not entered, so a link back to a parent can't make the walk
            // endless.
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                pending.push_back({entry.path(), std::move(relative)});
                continue;
            }
            // Regular files, and links to them wherever they lead, as the game data reads
            // them (the mod is the player's own folder): a link to a folder is left out, and a
            // FIFO or device would hang the fingerprint's read.
            if (!fs::is_regular_file(entry.path(), ec)) continue;
            // Made before relative is moved from. Data\Foo.TXT gets the key data\foo.txt, while
            // relative keeps the spelling on disk.
            std::string key = ascii::to_lower(relative);
            files.push_back({std::move(key), std::move(relative), entry.path()});
        }
    }
    // The key is the whole relative path, so a file of the same name in a subfolder stays in the
    // list.
    std::erase_if(files, [](const ModFile& f) { return f.key == kDescriptionFile; });
    // Equal keys (names differing only in case) fall back on the spelling, so the order
    // never hangs on the listing.
    std::sort(files.begin(), files.end(), [](const ModFile& a, const ModFile& b) {
        return std::tie(a.key, a.relative) < std::tie(b.key, b.relative);
    });
    return files;
}

// Walks the mods in order and lists their files anew on each call. When several mods hold the same
// map, it is named once, in the spelling met first.
std::vector<std::string> ModSet::map_names() const {
    std::vector<std::string> names;
    for (const Mod& mod : mods_) {
        for (const ModFile& file : list_files(mod.folder)) {
            // The length test keeps the prefix and the ending from matching on overlapping
            // characters, and makes the substr below valid.
            if (file.key.size() < kMapsKeyPrefix.size() + kMapEnding.size() ||
                !file.key.starts_with(kMapsKeyPrefix) || !file.key.ends_with(kMapEnding))
                continue;
            std::string name =
                std::string(kMapNamePrefix) + file.relative.substr(kMapsKeyPrefix.size());
            const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                return ascii::equal_ignoring_case(n, name);
            });
            if (!known) names.push_back(std::move(name));
        }
    }
    return names;
}

std::uint64_t ModSet::fingerprint() const {
    // Later calls return the stored value, so changes on disk after the first call don't show in
    // this ModSet. Threads calling at once wait for the one doing the work.
    std::call_once(fingerprint_once_, [this] {
        fnv::Hasher hash;
        std::vector<std::uint8_t> piece(kHashPiece);
        for (const Mod& mod : mods_) {
            // The mods are hashed in their order in the set, so the same mods in another order
            // feed the hash differently. Lowering the name makes a change of case alone count for
            // nothing.
            hash.text(ascii::to_lower(mod.folder_name));
            hash.byte(0);
            for (const ModFile& file : list_files(mod.folder)) {
                hash.text(file.key);
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(file.path, ec);
                // The size goes in ahead of the contents; one that can't be read counts as 0.
                hash.u64(ec ? 0 : static_cast<std::uint64_t>(size));
                hash_contents(hash, file.path, piece);
            }
        }
        // Setting the lowest bit means the result is never 0: 0x10 becomes 0x11, and 0x11 stays.
        fingerprint_ = hash.value() | 1;
    });
    return fingerprint_;
}

std::string format_tags(std::span<const ModTag> tags) {
    if (tags.empty()) return "none";
    // front() relies on the empty case having returned above. Two tags give, for example, "Foo
    // 1.2, Bar".
    std::string out = tags.front().fmt();
    for (const ModTag& tag : tags.subspan(1)) out += ", " + tag.fmt();
    return out;
}

}  // namespace kh::mods

namespace kh::codec {

// The count comes first, then name and version for each tag. An empty version is written too, so a
// reader can count on two strings per tag, in this order.
void write_mod_tags(Buffer& out, std::span<const mods::ModTag> tags) {
    write_len(out, tags.size());
    for (const auto& tag : tags) {
        write_string(out, tag.name);
        write_string(out, tag.version);
    }
}

}  // namespace kh::codec
