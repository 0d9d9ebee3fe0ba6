#include "sim/world/command.h"

namespace kh::world {

InnerCommand::InnerCommand() : command_(std::make_unique<Command>()) {}
InnerCommand::InnerCommand(Command command)
    : command_(std::make_unique<Command>(std::move(command))) {}
InnerCommand::InnerCommand(const InnerCommand& other)
    : command_(std::make_unique<Command>(*other)) {}
InnerCommand& InnerCommand::operator=(const InnerCommand& other) {
    if (this != &other) command_ = std::make_unique<Command>(*other);
    return *this;
}
InnerCommand::~InnerCommand() = default;

bool operator==(const InnerCommand& p, const InnerCommand& q) { return *p == *q; }

std::uint8_t Command::player() const {
    return std::visit([](const auto& variant) { return variant.player; }, v);
}

void Command::encode(const Command& command, codec::Buffer& out) { codec::write(out, command.v); }

codec::Result<Command> Command::decode(codec::ByteCursor& in) {
    // The reader recurses once per Queued level: look ahead over the chain of Queued
    // headers first so that a long chain is refused instead of exhausting the stack.
    codec::ByteCursor ahead = in;
    for (int depth = 0;; ++depth) {
        const auto index = KH_TRY(codec::read_enum_index(ahead, kCommandVariantCount));
        if (index != kQueuedIndex) break;
        if (depth == kMaxQueuedDepth) return std::unexpected(codec::CodecError::BadValue);
        KH_TRY(codec::read_u8(ahead));  // the player slot
    }
    auto variant = KH_TRY(codec::read<Variant>(in));
    return Command(std::move(variant));
}

}  // namespace kh::world

namespace kh::codec {

Result<std::optional<world::Command>> read_opt_command(ByteCursor& in) {
    const auto tag = KH_TRY(read_u8(in));
    if (tag == 0) return std::nullopt;
    if (tag != 1) return std::unexpected(CodecError::BadOptionTag);
    return KH_TRY(world::Command::decode(in));
}

}  // namespace kh::codec
