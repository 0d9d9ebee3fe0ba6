/*
 * Hashes the picture of each frame, groups equal hashes into runs, gathers the frame's sound and
 * notes its shots, and writes the result out at the end or on a quit. All state lives in SceneRun,
 * where three flags act as latches: `ended` stops hashing and mixing, `files_written` lets the
 * closing files be written once, and `output_failed` stops further text files. In a window the
 * pictures go to a capture queue instead of PNG files, and the scene can't finish until that queue
 * is empty.
 */
#include "client/script/runner.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <system_error>

#include "base/fnv.h"
#include "base/utf8.h"
#include "client/script/shots.h"
#include "client/script/sound_prints.h"
#include "client/shell/scene.h"

namespace kh::script {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFramesPerSecond = 60;
constexpr std::string_view kEndedLine = "# the program ended before the scene did\n";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Falls back to EIO when errno is 0, since an error_code of value 0 would read as success.
std::error_code last_error() { return {errno ? errno : EIO, std::generic_category()}; }

// Creates or replaces the file with the text.
std::expected<void, std::error_code> write_text(const fs::path& path, std::string_view text) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return std::unexpected(last_error());
    // Cleared so that a failed write which leaves errno alone is reported as EIO, not under an
    // older error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return std::unexpected(last_error());
    // Buffered bytes may go out only here, so the close is checked too. release() comes first, or
    // the deleter would close the file a second time.
    if (std::fclose(file.release()) != 0) return std::unexpected(last_error());
    return {};
}

void write_reported(SceneRun& run, const fs::path& path, std::string_view text) {
    if (run.output_failed) return;
    if (auto written = write_text(path, text); !written)
        fail_output(run, "write", path, written.error().message());
}

// Frames of equal hashes share one "frames" line; a new hash closes the open run.
void note_frame_hash(SceneRun& run, std::uint32_t frame, std::uint64_t hash) {
    // The newest run stays in `open`, not yet in `lines`. With hashes A, A, B, frame 3 pushes 1-2
    // and opens 3-3.
    std::optional<sdl::FrameRun>& open = run.fingerprints.open;
    if (open && open->hash != hash) {
        run.fingerprints.lines.push_back(
            fmt::format("frames\t{}-{}\t{:016x}", open->first, open->last, open->hash));
        open.reset();
    }
    if (!open) open = sdl::FrameRun{frame, frame, hash};
    // Only `last` moves, so a frame number skipped between two equal hashes falls inside the run:
    // frames 1 and 3 give 1-3.
    open->last = frame;
}

void mix_share(SceneRun& run, std::uint32_t frame, sdl::SoundSource* mixer) {
    // Two channels, so a share of 367 makes 734 samples. They start at zero, so a frame without a
    // mixer still adds its length in silence.
    std::vector<std::int16_t> samples(std::size_t{sound_share(frame)} * 2, 0);
    if (mixer) mixer->mix_locked(samples);
    run.sound.push_samples(samples);
}

fs::path out_file(const SceneRun& run, std::string_view suffix) {
    return run.out_dir / fmt::format("{}{}", run.name, suffix);
}

void write_pictures(SceneRun& run, std::uint32_t frame, const RgbaPicture& picture,
                    FrameOutcome& outcome) {
    if (run.windowed) {
        for (std::string_view shot : run.shots) {
            run.pending_captures.push_back({shot, picture.pixels, picture.width, picture.height});
            outcome.shots.push_back(shot);
        }
        return;
    }
    if (!run.pictures) return;
    for (std::string_view shot : run.shots)
        write_picture(run, run.out_dir / fmt::format("{}-composed.png", shot), picture.width,
                      picture.height, picture.pixels);
    if (run.picture_every != 0 && frame % run.picture_every == 0)
        write_picture(run, run.out_dir / fmt::format("frame{:05}.png", frame), picture.width,
                      picture.height, picture.pixels);
}

void write_outputs(SceneRun& run, bool finished) {
    std::string text = sdl::fingerprint_text(run.fingerprints, run.name);
    text += saved_file_lines(run.out_dir / "save");
    if (!finished) text += kEndedLine;

    const fs::path prints = out_file(run, ".txt");
    std::error_code made;
    fs::create_directories(run.out_dir, made);
    if (made) fail_output(run, "write", prints, made.message());
    write_reported(run, prints, text);
    write_reported(run, out_file(run, "-audio.txt"), mixed_sound_prints(run.sound, run.name));
    if (run.windowed && !run.output_failed) write_comparisons(run);
}

}  // namespace

std::uint64_t frame_hash(std::span<const std::uint8_t> rgba) {
    std::uint64_t h = fnv::kOffsetBasis;
    const std::size_t whole = rgba.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint64_t v =
            rgba[i] | std::uint64_t{rgba[i + 1]} << 8 | std::uint64_t{rgba[i + 2]} << 16;
        h = (h ^ v) * fnv::kPrime;
    }
    return h;
}

std::uint32_t sound_share(std::uint32_t frame) {
    // Floor division, so that frame 0 (a frame the steps never counted) has a share too.
    auto through = [](std::int64_t n) {
        const std::int64_t total = n * sdl::kSampleRate;
        return total >= 0 ? total / kFramesPerSecond
                          : -((-total + kFramesPerSecond - 1) / kFramesPerSecond);
    };
    return static_cast<std::uint32_t>(through(frame) - through(std::int64_t{frame} - 1));
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 at the end and on an error alike; without this test a partly read file would
    // pass as whole.
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

std::string saved_file_lines(const fs::path& folder, const FileReader& read) {
    std::string lines;
    sdl::FileWalk walk(folder);
    while (std::optional<std::string> name = walk.next()) {
        const std::optional<std::vector<std::uint8_t>> bytes = read(folder / *name);
        const std::uint64_t hash = bytes ? fnv::fnv1a64(*bytes) : fnv::kOffsetBasis;
        lines += fmt::format("file\t{}\t{:016x}\n", *name, hash);
    }
    return lines;
}

void write_comparisons(const SceneRun& run) {
    std::string text;
    for (const auto& [shot, differing] : run.comparisons)
        text += fmt::format("{}\t{}\n", shot, differing);
    (void)write_text(out_file(run, "-compare.txt"), text);  // a failure is not reported
}

FrameOutcome run_frame(SceneRun& run, const RgbaPicture* picture, sdl::SoundSource* mixer,
                       bool quitting) {
    if (run.output_failed) return {{}, true, true};
    if (!picture) return {};
    const std::uint32_t frame = run.frame;
    const std::uint64_t hash = frame_hash(picture->pixels);
    if (!run.ended) {
        note_frame_hash(run, frame, hash);
        mix_share(run, frame, mixer);
    }
    // Set after the hashing and mixing above, so the frame in which `done` first turns true still
    // counts; it then holds even if `done` drops.
    run.ended = run.ended || run.done;
    for (std::string_view shot : run.shots)
        run.fingerprints.lines.push_back(fmt::format("shot\t{}\t{}\t{:016x}", frame, shot, hash));

    FrameOutcome outcome;
    // Must run before `finished` is worked out: a shot on the last frame queues a capture here,
    // which holds the end back.
    write_pictures(run, frame, *picture, outcome);
    outcome.finished = run.done && run.pending_captures.empty();
    if ((quitting || outcome.finished) && !run.files_written) {
        write_outputs(run, outcome.finished);
        run.files_written = true;
    }
    if (run.output_failed) return {{}, true, true};
    return outcome;
}

}  // namespace kh::script
