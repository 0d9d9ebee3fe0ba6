/*
 * Turns a manifest into JSON text and back, and writes or loads it as manifest.json in a folder.
 * Writing formats the text by hand in a fixed key order, then goes through FileSystem, write_all
 * and a flush. Reading feeds the bytes to ManifestReader, whose callbacks keep a stack of open
 * objects and arrays and use its top to decide which field the next value fills. A callback that
 * returns false stops the parse, and from_json then gives nothing. The reader takes the manifest
 * and its file entries either as objects or as arrays with the values in a set order.
 */
#include "import/manifest.h"

#include <chrono>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/stream.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;

// Nesting deeper than this is refused before it is parsed further.
constexpr std::size_t kMaxDepth = 128;

// Escapes what JSON doesn't allow bare inside a string: the quote, the backslash and bytes below
// 0x20. Other bytes, the parts of UTF-8 sequences among them, go through unchanged.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    append_string(out, text);
    return out;
}

// Days since 1970-01-01 to a proleptic Gregorian date (after Howard Hinnant's algorithm).
struct Date {
    std::int64_t year;
    unsigned month, day;
};

// Counts years from 1 March, so that a leap day falls at the end of its year and month lengths
// follow one formula. Day 0 becomes 719468: era 4, day 135080 of it, year 369 of it, day 306 of
// that year, mp 10, hence 1 January 1970.
Date civil_from_days(std::int64_t days) {
    days += 719468;
    // An era is 400 years, or 146097 days. The division rounds toward zero, so the shifted day
    // count must not be negative; utc_time_text passes only days from 0 up.
    const std::int64_t era = days / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0, so 10 and 11 are January and February. These belong to the
    // next calendar year, which is why `year` gains one when `month` is 1 or 2.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

using Json = nlohmann::json;

// Reads a manifest through the SAX interface, so that a repeated key is refused (the DOM
// keeps the last) and nesting is bounded before anything is built.
class ManifestReader final : public nlohmann::json_sax<Json> {
  public:
    // The scalar callbacks first put a number or string aside in number_ or text_ and then pass
    // only its kind on; store picks it up from there if the field wants it.
    bool null() override { return scalar(Value::Null); }
    bool boolean(bool) override { return scalar(Value::Other); }
    bool number_integer(number_integer_t value) override {
        // The parser gives non-negative numbers as unsigned; these are negative.
        (void)value;
        return scalar(Value::Other);
    }
    bool number_unsigned(number_unsigned_t value) override {
        number_ = value;
        return scalar(Value::Unsigned);
    }
    // A number with a fraction or exponent is refused for version and size, even 1.0; under an
    // unknown key it is skipped.
    bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
    bool string(string_t& value) override {
        text_ = std::move(value);
        return scalar(Value::String);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& value) override {
        Frame& frame = frames_.back();
        // Copied before the insert moves `value` away: field() needs the key when its value
        // arrives. The insert reports false for a key already in the set, which ends the parse.
        frame.key = value;
        // Keys repeat freely inside skipped values; in the manifest and its entries never.
        return frame.shape == Shape::Skip || frame.keys.insert(std::move(value)).second;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // Gives nothing unless the outermost value was closed. The manifest is moved out, so this is
    // to be called once, after the parse.
    std::optional<Manifest> take() {
        if (!done_) return std::nullopt;
        return std::move(manifest_);
    }

  private:
    enum class Value : std::uint8_t { Null, Unsigned, String, Other };
    // What a value stands for, by where it is.
    enum class Field : std::uint8_t {
        Manifest,
        Version,
        SourceKind,
        Edition,
        KnownVersion,
        Imported,
        Files,
        Entry,
        Path,
        Size,
        Sha256,
        Unknown,  // skipped, once parsed
        Invalid,  // an array of the positional forms with too many values
    };
    // The kind of container a frame stands for. Skip covers objects and arrays alike, since
    // nothing inside a skipped value is looked at.
    enum class Shape : std::uint8_t {
        ManifestObject,
        ManifestArray,
        Files,
        EntryObject,
        EntryArray,
        Skip
    };

    // One open object or array. `keys` serves twice: to catch a repeated key, and at the end to
    // check that the required ones came.
    struct Frame {
        Shape shape;
        std::size_t index = 0;  // values so far, in an array
        std::string key;        // the current key, in an object
        std::set<std::string> keys;
    };

    // The order is the meaning of each position in the array form, and manifest_key pairs its
    // `names` with it by index: names[2], "edition", is Field::Edition. The two lists must change
    // together.
    static constexpr Field kManifestOrder[] = {Field::Version,  Field::SourceKind,
                                               Field::Edition,  Field::KnownVersion,
                                               Field::Imported, Field::Files};
    static constexpr Field kEntryOrder[] = {Field::Path, Field::Size, Field::Sha256};

    static Field manifest_key(std::string_view key) {
        constexpr std::string_view names[] = {"version",       "source_kind", "edition",
                                              "known_version", "imported",    "files"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (key == names[i]) return kManifestOrder[i];
        return Field::Unknown;
    }
    static Field entry_key(std::string_view key) {
        if (key == "path") return Field::Path;
        if (key == "size") return Field::Size;
        if (key == "sha256") return Field::Sha256;
        return Field::Unknown;
    }

    // Tells what the next value stands for, before it is counted: in an array manifest with index
    // 0, that is the version. With no frame open it is the manifest itself, or Invalid once one
    // has been read.
    Field field() const {
        if (frames_.empty()) return done_ ? Field::Invalid : Field::Manifest;
        const Frame& frame = frames_.back();
        switch (frame.shape) {
            case Shape::ManifestObject:
                return manifest_key(frame.key);
            case Shape::ManifestArray:
                return frame.index < std::size(kManifestOrder) ? kManifestOrder[frame.index]
                                                               : Field::Invalid;
            case Shape::Files:
                return Field::Entry;
            case Shape::EntryObject:
                return entry_key(frame.key);
            case Shape::EntryArray:
                return frame.index < std::size(kEntryOrder) ? kEntryOrder[frame.index]
                                                            : Field::Invalid;
            case Shape::Skip:
                return Field::Unknown;
        }
        return Field::Invalid;
    }

    bool push(Shape shape) {
        // Skipped containers take frames too, so the limit also holds inside unknown values: 128
        // may be open at once, and the next one ends the parse.
        if (frames_.size() >= kMaxDepth) return false;
        frames_.push_back(Frame{shape, 0, {}, {}});
        return true;
    }

    bool open(bool object) {
        switch (field()) {
            case Field::Manifest:
                return push(object ? Shape::ManifestObject : Shape::ManifestArray);
            case Field::Files:
                // The file list has only an array form; an object here is refused.
                return !object && push(Shape::Files);
            case Field::Entry:
                // The last entry was moved out of entry_, so it starts again from defaults.
                entry_ = {};
                return push(object ? Shape::EntryObject : Shape::EntryArray);
            case Field::Unknown:
                return push(Shape::Skip);
            // An object or array where a plain value belongs, such as "version": [], or one value
            // too many in an array form.
            default:
                return false;
        }
    }

    bool close() {
        // Taken off the stack first, so that finished_value counts the closed container in its
        // parent, or sees an empty stack and marks the manifest as done.
        const Frame frame = std::move(frames_.back());
        frames_.pop_back();
        switch (frame.shape) {
            case Shape::ManifestObject:
                // known_version may be missing and then stays empty. The array form has no names
                // to go by, so it needs all six values, with null in that place.
                if (!has_keys(frame, {"version", "source_kind", "edition", "imported", "files"}))
                    return false;
                break;
            case Shape::ManifestArray:
                if (frame.index != std::size(kManifestOrder)) return false;
                break;
            case Shape::EntryObject:
                // Checking the names is enough here, because store or open has already refused any
                // value of the wrong kind.
                if (!has_keys(frame, {"path", "size", "sha256"})) return false;
                manifest_.files.push_back(std::move(entry_));
                break;
            case Shape::EntryArray:
                if (frame.index != std::size(kEntryOrder)) return false;
                manifest_.files.push_back(std::move(entry_));
                break;
            case Shape::Files:
            case Shape::Skip:
                break;
        }
        return finished_value();
    }

    static bool has_keys(const Frame& frame, std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names)
            if (!frame.keys.contains(std::string(name))) return false;
        return true;
    }

    // A value ended: its array counts it, or the whole manifest is read.
    bool finished_value() {
        if (frames_.empty()) {
            done_ = true;
        } else {
            // Objects are counted as well, but only the array shapes use the index.
            ++frames_.back().index;
        }
        return true;
    }

    bool scalar(Value value) {
        // The value is stored before it is counted, because field() goes by the index of the value
        // now arriving.
        if (!store(field(), value)) return false;
        return finished_value();
    }

    bool store(Field field, Value value) {
        const bool is_text = value == Value::String;
        switch (field) {
            case Field::Version:
                // number_ is 64 bits wide, so a larger number would be cut down silently in the
                // cast. Any version that fits is accepted here; comparing it is left to the
                // caller.
                if (value != Value::Unsigned || number_ > std::numeric_limits<std::uint32_t>::max())
                    return false;
                manifest_.version = static_cast<std::uint32_t>(number_);
                return true;
            case Field::SourceKind:
                return is_text && take_text(manifest_.source_kind);
            case Field::Edition:
                return is_text && take_text(manifest_.edition);
            case Field::KnownVersion:
                if (value == Value::Null) {
                    manifest_.known_version.reset();
                    return true;
                }
                // emplace makes an empty string inside the optional and gives a reference to it,
                // which take_text fills. For a value that isn't text, the && stops before that.
                return is_text && take_text(manifest_.known_version.emplace());
            case Field::Imported:
                return is_text && take_text(manifest_.imported);
            case Field::Path:
                return is_text && take_text(entry_.path);
            case Field::Size:
                if (value != Value::Unsigned) return false;
                entry_.size = number_;
                return true;
            case Field::Sha256:
                return is_text && take_text(entry_.sha256);
            case Field::Unknown:
                return true;
            // Reached by a plain value in place of the manifest, the file list or an entry, and by
            // surplus array values.
            default:
                return false;
        }
    }

    // Returns true so that it can follow the is_text check in one expression. text_ is moved from,
    // so each string can be taken only once.
    bool take_text(std::string& into) {
        into = std::move(text_);
        return true;
    }

    std::vector<Frame> frames_;
    Manifest manifest_;
    FileEntry entry_;
    std::string text_;
    std::uint64_t number_ = 0;
    bool done_ = false;
};

}  // namespace

// `indent` is the column of the closing brace, and the keys stand two further in. The opening
// brace gets no indent and the end no newline, because to_json adds both around the entry.
std::string FileEntry::serialize(std::size_t indent) const {
    const std::string outer(indent, ' ');
    const std::string inner(indent + 2, ' ');
    return fmt::format("{{\n{}\"path\": {},\n{}\"size\": {},\n{}\"sha256\": {}\n{}}}", inner,
                       json_string(path), inner, size, inner, json_string(sha256), outer);
}

// Stamps the current time and version 1; known_version starts empty and is written as null until
// it is set.
Manifest Manifest::create(std::string source_kind, std::string edition,
                          std::vector<FileEntry> files) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    return {1,
            std::move(source_kind),
            std::move(edition),
            std::nullopt,
            utc_time_text(seconds),
            std::move(files)};
}

std::string Manifest::to_json() const {
    std::string out = fmt::format("{{\n  \"version\": {},\n", version);
    out += fmt::format("  \"source_kind\": {},\n", json_string(source_kind));
    out += fmt::format("  \"edition\": {},\n", json_string(edition));
    out += fmt::format("  \"known_version\": {},\n",
                       known_version ? json_string(*known_version) : std::string("null"));
    out += fmt::format("  \"imported\": {},\n", json_string(imported));
    if (files.empty()) {
        out += "  \"files\": []\n";
    } else {
        out += "  \"files\": [\n";
        for (std::size_t i = 0; i < files.size(); ++i) {
            // JSON allows no comma after the last element, so with two files only the first gets
            // one.
            out += "    " + files[i].serialize(4) + (i + 1 < files.size() ? ",\n" : "\n");
        }
        out += "  ]\n";
    }
    out += "}\n";
    return out;
}

std::expected<void, ImportError> Manifest::write(const fs::path& folder) const {
    return write(folder, real_file_system());
}

std::expected<void, ImportError> Manifest::write(const fs::path& folder, FileSystem& files) const {
    const std::string text = to_json();
    // An older manifest.json in the folder is emptied here, before any new text is written.
    auto file = files.create_file(folder / "manifest.json");
    if (!file) return std::unexpected(ImportError::from_io("writing the manifest", file.error()));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto wrote = write_all(**file, bytes); !wrote) {
        return std::unexpected(ImportError::from_io("writing the manifest", wrote.error()));
    }
    // On the disk before the folder is swapped in, like the copies it lists.
    if (auto flushed = (*file)->flush(); !flushed) {
        return std::unexpected(ImportError::from_io("writing the manifest", flushed.error()));
    }
    return {};
}

std::optional<Manifest> Manifest::load(const fs::path& game_folder) {
    return load(game_folder, real_file_system());
}

// A missing file, a failed read and a malformed manifest all give the same empty result, so the
// caller can't tell them apart.
std::optional<Manifest> Manifest::load(const fs::path& game_folder, FileSystem& files) {
    auto file = files.open_read(game_folder / "manifest.json");
    if (!file) return std::nullopt;
    auto bytes = read_to_end(**file);
    if (!bytes) return std::nullopt;
    return from_json(*bytes);
}

std::optional<Manifest> Manifest::from_json(std::span<const std::uint8_t> bytes) {
    // The parser would pass over a byte-order mark; the file holds JSON alone.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return std::nullopt;
    }
    ManifestReader reader;
    // The last argument makes the parser refuse anything but white space after the manifest. False
    // comes back both for bad JSON and for a callback that refused a value.
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &reader, Json::input_format_t::json, true)) {
        return std::nullopt;
    }
    return reader.take();
}

// Second 90061 is day 1 with 3661 seconds over, which gives 1970-01-02T01:01:01Z. Times before
// 1970 are raised to 0 and read 1970-01-01T00:00:00Z.
std::string utc_time_text(std::int64_t unix_seconds) {
    const std::int64_t seconds = std::max<std::int64_t>(unix_seconds, 0);
    const Date date = civil_from_days(seconds / 86400);
    const std::int64_t in_day = seconds % 86400;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                       in_day / 3600, in_day / 60 % 60, in_day % 60);
}

}  // namespace kh::import
