// Deterministic sample contents for archive and decoder fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kh::testkit {

// English-like text: words and punctuation, compressible the way real text is.
std::vector<std::uint8_t> sample_text(std::size_t size, std::uint32_t seed = 1);

// Table-like binary data: runs, small numbers and noise.
std::vector<std::uint8_t> sample_binary(std::size_t size, std::uint32_t seed = 1);

// Fixed-size records of text padded with zeros, as tables of names are: Huffman leaves the
// padding as long runs that PKWARE shrinks again, so archive tools pack such files with both.
std::vector<std::uint8_t> sample_records(std::size_t size, std::uint32_t seed = 1);

// Bytes that don't compress.
std::vector<std::uint8_t> sample_noise(std::size_t size, std::uint32_t seed = 1);

// 16-bit little-endian PCM, channels interleaved: a few mixed tones with a little noise.
std::vector<std::uint8_t> sample_pcm(std::size_t frames, int channels, std::uint32_t seed = 1);

}  // namespace kh::testkit
