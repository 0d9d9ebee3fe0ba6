/*
 * Turns failures of the CD image layers into error codes, kinds and player texts. A DiscErrc
 * becomes a std::error_code through make_error_code and disc_category, so it can travel where
 * system codes do; DiscError wraps such a code, with a detail string for the texts that name
 * something. kind() and text() both look at the category first, because a code's number means a
 * DiscErrc only within this category.
 */
#include "import/disc/error.h"

#include <fmt/format.h>

#include "base/stream.h"

namespace kh::disc {
namespace {

// Texts with "{}" are fmt templates that text() fills with the detail. The codes that have one
// must be the same as those in has_detail, or the braces would reach the player. A number outside
// the enum, which message() can pass in, falls through the switch to the last return.
const char* fixed_text(DiscErrc e) {
    switch (e) {
        case DiscErrc::NoDataTrack:
            return "the cue sheet lists no data track (it has only audio tracks, or no tracks at "
                   "all)";
        case DiscErrc::CueFileMissing:
            return "the cue sheet names the file {}, which isn't in the same folder as the sheet";
        case DiscErrc::MdsWithoutMdf:
            return "this .mds file has no .mdf file beside it";
        case DiscErrc::NoCd001:
            return "no ISO 9660 disc was found in this image (no CD001 signature in sector 16)";
        case DiscErrc::EndsEarly:
            return "the image file ends early (is it truncated or only partly downloaded?)";
        case DiscErrc::SectorOutOfRange:
            return "a sector number is out of range";
        case DiscErrc::NoPrimary:
            return "the image has no primary volume descriptor";
        case DiscErrc::ImpossibleSize:
            return "a directory claims an impossible size";
        case DiscErrc::NestedTooDeeply:
            return "the directories are nested too deeply (a loop?)";
        case DiscErrc::TreeLoops:
            return "the directory tree loops back on itself";
        case DiscErrc::RecordDamaged:
            return "a directory record is damaged";
        case DiscErrc::TooManyFiles:
            return "the disc lists too many files";
        case DiscErrc::FileTooLarge:
            return "a file is impossibly large";
        case DiscErrc::SeekBeforeStart:
            return "seek before the start of the file";
        case DiscErrc::ArchiveMemberDamaged:
            return "{}";
        case DiscErrc::ArchiveMemberTooLarge:
            return "{}: the archive lists a file larger than the disc";
        case DiscErrc::ArchiveLockPoisoned:
            return "the archive lock is poisoned";
    }
    return "unknown CD image error";
}

// Whether the text holds the error's detail.
bool has_detail(DiscErrc e) {
    // A new template in fixed_text needs its code added here too.
    return e == DiscErrc::CueFileMissing || e == DiscErrc::ArchiveMemberDamaged ||
           e == DiscErrc::ArchiveMemberTooLarge;
}

class DiscCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "kh.disc"; }
    std::string message(int value) const override {
        return fixed_text(static_cast<DiscErrc>(value));
    }
};

}  // namespace

const std::error_category& disc_category() {
    // Error categories compare by address, so each code must point at this one instance; a second
    // one would make equal codes differ.
    static const DiscCategory category;
    return category;
}

std::error_code make_error_code(DiscErrc e) { return {static_cast<int>(e), disc_category()}; }

DiscError DiscError::cue_file_missing(std::string name) {
    return with_detail(DiscErrc::CueFileMissing, std::move(name));
}

// The detail shows up in text() only for the codes has_detail accepts; for others it is stored but
// not printed.
DiscError DiscError::with_detail(DiscErrc e, std::string detail) {
    DiscError error(e);
    error.detail_ = std::move(detail);
    return error;
}

DiscErrorKind DiscError::kind() const {
    // Tested before the category, so the stream layer's end-of-file code gets the same kind as
    // EndsEarly whichever category it belongs to.
    if (code_ == unexpected_end_of_file()) return DiscErrorKind::UnexpectedEof;
    if (code_.category() != disc_category()) return DiscErrorKind::System;
    switch (static_cast<DiscErrc>(code_.value())) {
        case DiscErrc::EndsEarly:
            return DiscErrorKind::UnexpectedEof;
        case DiscErrc::SeekBeforeStart:
            return DiscErrorKind::InvalidInput;
        case DiscErrc::ArchiveLockPoisoned:
            return DiscErrorKind::Other;
        // The codes not named above describe bad content in the image, so TreeLoops or NoCd001,
        // for example, come out as InvalidData.
        default:
            return DiscErrorKind::InvalidData;
    }
}

std::string DiscError::text() const {
    if (code_.category() == disc_category()) {
        const auto e = static_cast<DiscErrc>(code_.value());
        // The template is picked at run time, hence fmt::runtime. The detail goes in as an
        // argument, so braces in a file name are printed as they are.
        if (has_detail(e)) return fmt::format(fmt::runtime(fixed_text(e)), detail_);
    }
    return code_.message();
}

}  // namespace kh::disc
