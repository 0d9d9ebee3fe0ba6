// Shots in a window: the window read back after a shot's frame, compared pixel by pixel
// with the picture the core composed, and the pictures that show the difference. Also the
// PNG writer of every picture a scripted run writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "client/script/scene_run.h"
#include "client/shell/core.h"

namespace kh::script {

// Takes the first pending capture of that name and compares it with the read-back: a line
// in `comparisons` and the pictures "-window", "-composed", "-diff" (and "-full" when the
// window's size differs). No read-back, or one whose bytes are not width × height × 4,
// drops the capture. Once the output files are written, "{}-compare.txt" is written again.
void capture_shot(SceneRun& run, std::string_view name,
                  const std::optional<sdl::WindowPixels>& window);

// Writes an 8-bit RGBA PNG, rows top to bottom; a failure is printed, nothing is thrown.
// Whether it was written.
bool write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba);

// A picture of the run: written unless the run's output has failed; a failure fails it.
void write_picture(SceneRun& run, const std::filesystem::path& path, std::uint32_t width,
                   std::uint32_t height, std::span<const std::uint8_t> rgba);

// "can't write {path}: {error}" on standard error.
void print_unwritten(const std::filesystem::path& path, std::string_view error);

}  // namespace kh::script
