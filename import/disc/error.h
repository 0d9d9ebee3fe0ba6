// The one error of the CD image layers: a kind (invalid data, unexpected end of file,
// invalid input, or the system's own error) and an English text for the player.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace kh::disc {

// The fixed failures of the image layers; each has one kind and one text.
enum class DiscErrc : std::uint8_t {
    NoDataTrack = 1,
    CueFileMissing,  // the text names the file, held in DiscError::detail
    MdsWithoutMdf,
    NoCd001,
    EndsEarly,
    SectorOutOfRange,
    NoPrimary,
    ImpossibleSize,
    NestedTooDeeply,
    TreeLoops,
    RecordDamaged,
    TooManyFiles,
    FileTooLarge,
    SeekBeforeStart,
    ArchiveMemberDamaged,   // the detail is the whole text: "<path>: <the archive's error>"
    ArchiveMemberTooLarge,  // the detail is the member's path
    ArchiveLockPoisoned,
};

enum class DiscErrorKind : std::uint8_t { InvalidData, UnexpectedEof, InvalidInput, System, Other };

// The image layers' error category: its messages are the texts of DiscErrc. Streams over an
// image (DiscFileReader) report their failures as these codes.
const std::error_category& disc_category();
std::error_code make_error_code(DiscErrc e);

class DiscError {
  public:
    DiscError(DiscErrc e) : code_(make_error_code(e)) {}  // NOLINT: errors convert implicitly
    DiscError(std::error_code code) : code_(code) {}      // NOLINT
    static DiscError cue_file_missing(std::string name);
    // One of the failures whose text names something: a cue sheet's file, an archive member.
    static DiscError with_detail(DiscErrc e, std::string detail);

    DiscErrorKind kind() const;
    // The display text, such as "the image file ends early (is it truncated or only partly
    // downloaded?)", or the system's own text.
    std::string text() const;
    const std::error_code& code() const { return code_; }
    bool operator==(DiscErrc e) const { return code_ == make_error_code(e); }

  private:
    std::error_code code_;
    std::string detail_;
};

template <class T>
using DiscResult = std::expected<T, DiscError>;

}  // namespace kh::disc

template <>
struct std::is_error_code_enum<kh::disc::DiscErrc> : std::true_type {};
