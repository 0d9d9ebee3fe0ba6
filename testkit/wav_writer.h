// Small WAV files for tests and benchmarks, with every header field under the test's control.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kh::testkit {

// The defaults describe 16-bit mono PCM. The fields are not checked against one another, so a test
// can write a header that contradicts itself.
struct WavFormat {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 22050;
    std::uint16_t bits = 16;
    // Both the declared size and the number of bytes written: 18 adds two zero bytes, 14 cuts the
    // bits field off.
    std::uint32_t fmt_size = 16;
};

class WavWriter {
  public:
    WavWriter() {
        text("RIFF");
        u32(0);  // patched by bytes()
        text("WAVE");
    }

    // Appends a fmt chunk at the current end, so the order of the calls is the order of the chunks
    // in the file.
    WavWriter& fmt(const WavFormat& f) {
        text("fmt ");
        u32(f.fmt_size);
        std::vector<std::uint8_t> body;
        auto put = [&](std::uint64_t v, int n) {
            for (int i = 0; i < n; ++i) body.push_back(std::uint8_t(v >> (8 * i)));
        };
        put(f.tag, 2);
        put(f.channels, 2);
        put(f.rate, 4);
        // Bytes per second, 22050 * 1 * 16 / 8 = 44100 by default. The product is taken in 64 bits
        // and cut to four bytes.
        put(std::uint64_t{f.rate} * f.channels * f.bits / 8, 4);
        put(f.channels * f.bits / 8, 2);
        put(f.bits, 2);
        body.resize(f.fmt_size, 0);
        raw(body);
        if (f.fmt_size & 1) out_.push_back(0);
        return *this;
    }

    // A chunk with its own id and bytes; `declared` overrides the size field.
    WavWriter& chunk(std::string_view id, const std::vector<std::uint8_t>& data,
                     std::int64_t declared = -1) {
        text(id);
        u32(declared < 0 ? std::uint32_t(data.size()) : std::uint32_t(declared));
        raw(data);
        // RIFF pads odd chunks to an even length without counting the pad. With a declared size no
        // pad is added.
        if (declared < 0 && (data.size() & 1)) out_.push_back(0);
        return *this;
    }

    WavWriter& data(const std::vector<std::uint8_t>& bytes, std::int64_t declared = -1) {
        return chunk("data", bytes, declared);
    }

    WavWriter& samples16(const std::vector<std::int16_t>& samples) {
        std::vector<std::uint8_t> bytes;
        for (std::int16_t s : samples) {
            bytes.push_back(std::uint8_t(s));
            bytes.push_back(std::uint8_t(std::uint16_t(s) >> 8));
        }
        return data(bytes);
    }

    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> b = out_;
        // The RIFF size leaves out its own eight-byte header. The patch goes into a copy, so more
        // chunks can follow.
        std::uint32_t riff = std::uint32_t(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = std::uint8_t(riff >> (8 * i));
        return b;
    }

  private:
    void text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(std::uint8_t(v >> (8 * i)));
    }
    void raw(const std::vector<std::uint8_t>& d) { out_.insert(out_.end(), d.begin(), d.end()); }

    std::vector<std::uint8_t> out_;
};

}  // namespace kh::testkit
