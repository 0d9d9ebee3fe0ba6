// A core for tests: no storage, empty resources, unless a test gives them.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/flow.h"     // upward: the flow state the core holds
#include "client/script/scene_run.h"  // upward: the scene run the core holds

namespace kh::core::testing {

// A storage that holds nothing but the settings text written to it and the save folder's
// files a test gives it, and says when it is dropped.
class FakeStorage : public storage::Storage {
  public:
    explicit FakeStorage(std::vector<std::string>* log = nullptr) : log_(log) {}
    ~FakeStorage() override;

    mutable std::vector<std::string> settings_written;
    std::optional<std::error_code> settings_error;
    std::optional<std::error_code> settings_read_error;  // none: there is no settings file
    std::filesystem::path settings_folder = "/no/such/settings";
    std::map<std::string, storage::Bytes, std::less<>> data_files;  // the save folder's
    mutable std::vector<std::filesystem::path> settings_folders_made;

    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view) const override;
    IoResult<std::optional<storage::Bytes>> read_if_exists(
        const std::filesystem::path&) const override;
    std::vector<std::string> list_maps() const override;
    std::shared_ptr<const mods::ModSet> mod_set() const override;
    std::vector<mods::ModInfo> mods() const override;
    std::vector<std::string> list_folder() const override;
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override;
    storage::WriteOutcome write_data_file(std::string_view,
                                          std::span<const std::uint8_t>) const override;
    IoResult<void> remove_data_file(std::string_view) const override;
    IoResult<storage::Bytes> read_settings() const override;
    IoResult<void> write_settings(std::span<const std::uint8_t> bytes) const override;
    std::filesystem::path make_settings_folder() const override;
    bool user_file_exists(std::string_view) const override;
    IoResult<void> write_user_file(std::string_view, std::span<const std::uint8_t>) const override;
    IoResult<void> write_replay(std::string_view, std::span<const std::uint8_t>) const override;
    IoResult<std::string> save_received_map(std::string_view, std::uint64_t,
                                            std::span<const std::uint8_t>) const override;
    std::uint64_t now_unix() const override;

  private:
    std::vector<std::string>* log_;
};

// Tests never reach for the release feed: a check left running would outlive the test.
cli::Args offline_args();

struct CoreInputs {
    cli::Args args = offline_args();
    std::shared_ptr<const storage::Storage> storage;
    frontend::FlowState flow;
    settings::Settings settings;
    std::optional<script::SceneRun> scene;
};

// A clock for frame statistics that counts its reads and moves 1 ms at each.
inline int clock_reads = 0;
inline frame_stats::Clock::time_point counting_clock() {
    ++clock_reads;
    return frame_stats::Clock::time_point{} + std::chrono::milliseconds(clock_reads);
}

// A host without a window: no fixed picture, no metrics, no pointer.
class HeadlessHost : public sdl::Shell {
  public:
    bool fixed_surface() override { return false; }
    sdl::WindowMetrics window_metrics() override { return {}; }
    Pointer pointer(bool, const input::Input&) override { return {}; }
};

// A focused 640 × 480 window showing the picture at scale 1, so window points are picture
// pixels; the pointer stands where the test puts it, or is not known.
class WindowHost : public sdl::Shell {
  public:
    std::optional<std::array<float, 2>> at;
    bool fixed_surface() override { return false; }
    sdl::WindowMetrics window_metrics() override {
        sdl::WindowMetrics m;
        m.window_w = 640;
        m.window_h = 480;
        m.safe = {0, 0, 640, 480};
        return m;
    }
    Pointer pointer(bool, const input::Input&) override {
        if (!at) return {false, 0, 0, true};
        return {true, (*at)[0], (*at)[1], true};
    }
};

std::unique_ptr<Core> make_core(CoreInputs in);
// As make_core of default inputs; out of line, so that a test building no inputs of its own
// does not build and tear down their members.
std::unique_ptr<Core> make_core();

}  // namespace kh::core::testing
