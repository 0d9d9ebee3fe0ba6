// One player's input for one cycle: the only way players, the network and replays change
// the world. Every variant carries the acting player slot first, then its own fields in
// their declared order, which is also the encoding order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/point.h"

namespace kh::world {

// Declared ahead because the types form a ring: Command's variant holds Queued, Queued holds an
// InnerCommand, and InnerCommand holds a Command. The pointer inside InnerCommand is what lets
// that ring have a finite size.
struct Command;

// An owned, deeply copied command: the inner command of Command::Queued.
class InnerCommand {
  public:
    // Allocates a default Command, which is a Move with no units, so a new InnerCommand can be
    // dereferenced at once.
    InnerCommand();
    explicit InnerCommand(Command command);
    // Clones the whole chain: copying a Queued inside the command comes back here for the next
    // level. The source must still own a command, since it is dereferenced.
    InnerCommand(const InnerCommand& other);
    // Takes the pointer and leaves the source null. A moved-from InnerCommand may only be assigned
    // to or destroyed; dereferencing, copying or comparing it would go through the null pointer.
    InnerCommand(InnerCommand&&) noexcept = default;
    InnerCommand& operator=(const InnerCommand& other);
    InnerCommand& operator=(InnerCommand&&) noexcept = default;
    // Defined in command.cpp, where Command is complete: the unique_ptr cannot delete a type that
    // is only declared.
    ~InnerCommand();

    Command& operator*() { return *command_; }
    const Command& operator*() const { return *command_; }
    Command* operator->() { return command_.get(); }
    const Command* operator->() const { return command_.get(); }

    // Compares the commands, not the pointers, so two separate copies are equal. The defaulted
    // comparison of Queued relies on this.
    friend bool operator==(const InnerCommand& p, const InnerCommand& q);

  private:
    std::unique_ptr<Command> command_;
};

using UnitIds = std::vector<std::uint32_t>;
using UnitKeys = std::vector<std::uint16_t>;
using OptionalUnit = std::optional<std::uint32_t>;

// The variants of Command, each with the acting player slot first.
namespace commands {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

struct Move {
    u8 player = 0;
    UnitIds units;
    Point at;
    // A list is written as a count and then its entries, and a tile as two signed numbers. Move{0,
    // {5}, {10, -3}} becomes 00 for the variant, 00 for the player, 01 05 for the units and 14 05
    // for the tile.
    KH_RECORD(player, units, at)
    friend bool operator==(const Move&, const Move&) = default;
};

struct Stop {
    u8 player = 0;
    UnitIds units;
    KH_RECORD(player, units)
    friend bool operator==(const Stop&, const Stop&) = default;
};

// An attack on one named unit: its order strikes at that unit.
struct Follow {
    u8 player = 0;
    UnitIds units;
    u32 target = 0;
    KH_RECORD(player, units, target)
    friend bool operator==(const Follow&, const Follow&) = default;
};

struct Train {
    u8 player = 0;
    u32 building = 0;
    u8 unit_type = 0;
    KH_RECORD(player, building, unit_type)
    friend bool operator==(const Train&, const Train&) = default;
};

struct UpgradeBuilding {
    u8 player = 0;
    u32 building = 0;
    u8 new_type = 0;
    // An id is a variable-length number but a type is a plain byte: building 128 takes two bytes,
    // 80 01, while type 200 takes one, c8.
    KH_RECORD(player, building, new_type)
    friend bool operator==(const UpgradeBuilding&, const UpgradeBuilding&) = default;
};

struct Research {
    u8 player = 0;
    u32 building = 0;
    u8 upgrade = 0;
    KH_RECORD(player, building, upgrade)
    friend bool operator==(const Research&, const Research&) = default;
};

struct ResearchSpell {
    u8 player = 0;
    u32 building = 0;
    u8 spell = 0;
    KH_RECORD(player, building, spell)
    friend bool operator==(const ResearchSpell&, const ResearchSpell&) = default;
};

struct Board {
    u8 player = 0;
    UnitIds units;
    u32 target = 0;
    KH_RECORD(player, units, target)
    friend bool operator==(const Board&, const Board&) = default;
};

struct Harvest {
    u8 player = 0;
    UnitIds units;
    // Written as a tag byte, 0 for none or 1 followed by the id, so unit id 0 stays distinct from
    // no target.
    OptionalUnit target;
    Point at;
    KH_RECORD(player, units, target, at)
    friend bool operator==(const Harvest&, const Harvest&) = default;
};

struct ReturnGoods {
    u8 player = 0;
    UnitIds units;
    KH_RECORD(player, units)
    friend bool operator==(const ReturnGoods&, const ReturnGoods&) = default;
};

struct Attack {
    u8 player = 0;
    UnitIds units;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, units, target, at)
    friend bool operator==(const Attack&, const Attack&) = default;
};

struct AttackMove {
    u8 player = 0;
    UnitIds units;
    // Tile coordinates are signed and zigzag-coded, so small negatives stay short: 64 becomes 128
    // and takes 80 01, while -64 becomes 127 and takes the one byte 7f.
    Point at;
    KH_RECORD(player, units, at)
    friend bool operator==(const AttackMove&, const AttackMove&) = default;
};

struct Patrol {
    u8 player = 0;
    UnitIds units;
    Point at;
    KH_RECORD(player, units, at)
    friend bool operator==(const Patrol&, const Patrol&) = default;
};

struct StandGround {
    u8 player = 0;
    UnitIds units;
    KH_RECORD(player, units)
    friend bool operator==(const StandGround&, const StandGround&) = default;
};

struct Build {
    u8 player = 0;
    u32 worker = 0;
    u8 building_type = 0;
    Point at;
    KH_RECORD(player, worker, building_type, at)
    friend bool operator==(const Build&, const Build&) = default;
};

struct AttackGround {
    u8 player = 0;
    UnitIds units;
    Point at;
    KH_RECORD(player, units, at)
    friend bool operator==(const AttackGround&, const AttackGround&) = default;
};

struct Demolish {
    u8 player = 0;
    UnitIds units;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, units, target, at)
    friend bool operator==(const Demolish&, const Demolish&) = default;
};

struct Unload {
    u8 player = 0;
    UnitIds units;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, units, target, at)
    friend bool operator==(const Unload&, const Unload&) = default;
};

struct CancelBuilding {
    u8 player = 0;
    u32 building = 0;
    KH_RECORD(player, building)
    friend bool operator==(const CancelBuilding&, const CancelBuilding&) = default;
};

struct CancelProduction {
    u8 player = 0;
    u32 building = 0;
    KH_RECORD(player, building)
    friend bool operator==(const CancelProduction&, const CancelProduction&) = default;
};

struct Cast {
    u8 player = 0;
    u32 caster = 0;
    u8 spell = 0;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, caster, spell, target, at)
    friend bool operator==(const Cast&, const Cast&) = default;
};

// Names units by their keys, not their ids.
struct Select {
    u8 player = 0;
    // Keys are held to 16 bits on reading: 65535 is ff ff 03, and a third byte of 04 would set bit
    // 16 and is refused.
    UnitKeys keys;
    KH_RECORD(player, keys)
    friend bool operator==(const Select&, const Select&) = default;
};

// Carries no unit list, so the command alone does not say which units it is for; OrderSelection is
// the same.
struct SmartOrder {
    u8 player = 0;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, target, at)
    friend bool operator==(const SmartOrder&, const SmartOrder&) = default;
};

struct OrderSelection {
    u8 player = 0;
    u8 action = 0;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, action, target, at)
    friend bool operator==(const OrderSelection&, const OrderSelection&) = default;
};

struct AssignGroup {
    u8 player = 0;
    // A plain byte that the decoder does not limit, so a value from 0 to 255 can arrive here.
    u8 group = 0;
    KH_RECORD(player, group)
    friend bool operator==(const AssignGroup&, const AssignGroup&) = default;
};

struct RecallGroup {
    u8 player = 0;
    u8 group = 0;
    KH_RECORD(player, group)
    friend bool operator==(const RecallGroup&, const RecallGroup&) = default;
};

struct SetSpeed {
    u8 player = 0;
    u8 speed = 0;
    KH_RECORD(player, speed)
    friend bool operator==(const SetSpeed&, const SetSpeed&) = default;
};

struct Pause {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const Pause&, const Pause&) = default;
};

struct UnloadPassenger {
    u8 player = 0;
    u32 transport = 0;
    u8 slot = 0;
    KH_RECORD(player, transport, slot)
    friend bool operator==(const UnloadPassenger&, const UnloadPassenger&) = default;
};

struct Cheat {
    u8 player = 0;
    // All 32 bits travel as one variable-length number, seven bits a byte from the low end:
    // 0x000c0001 is 81 80 30.
    u32 flags = 0;
    KH_RECORD(player, flags)
    friend bool operator==(const Cheat&, const Cheat&) = default;
};

struct Surrender {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const Surrender&, const Surrender&) = default;
};

struct Leave {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const Leave&, const Leave&) = default;
};

// The reason (0 teardown or surrender, 1 leave or out of sync) is not read by the world.
struct DropPlayer {
    u8 player = 0;
    u8 reason = 0;
    KH_RECORD(player, reason)
    friend bool operator==(const DropPlayer&, const DropPlayer&) = default;
};

struct Resume {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const Resume&, const Resume&) = default;
};

struct SetRallyPoint {
    u8 player = 0;
    u32 building = 0;
    OptionalUnit target;
    Point at;
    KH_RECORD(player, building, target, at)
    friend bool operator==(const SetRallyPoint&, const SetRallyPoint&) = default;
};

// A shift-queued command; the world applies one level only.
struct Queued {
    // The outer player is what Command::player() returns. The inner command carries its own, and
    // nothing here makes the two agree.
    u8 player = 0;
    InnerCommand inner;
    // The record of player and the inner command, defined once Command is complete.
    auto codec_fields();
    // The non-const form gives references that can be written through; this one serves const
    // commands. Both return types are deduced, so neither can be called before its definition
    // below.
    auto codec_fields() const;
    friend bool operator==(const Queued&, const Queued&) = default;
};

// allies: a byte per slot 0-7, non-zero meaning allied; vision: bit i shares vision with
// slot i; victory: the player's allied-victory switch.
struct SetDiplomacy {
    u8 player = 0;
    // Fixed length, so written as eight plain bytes without a count. The values are kept as they
    // come: 1 and 200 both mean allied, yet commands that differ in this way compare unequal.
    std::array<u8, 8> allies{};
    u8 vision = 0;
    bool victory = false;
    KH_RECORD(player, allies, vision, victory)
    friend bool operator==(const SetDiplomacy&, const SetDiplomacy&) = default;
};

struct FlagSelection {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const FlagSelection&, const FlagSelection&) = default;
};

struct UnflagSelection {
    u8 player = 0;
    KH_RECORD(player)
    friend bool operator==(const UnflagSelection&, const UnflagSelection&) = default;
};

}  // namespace commands

// The aliases let callers write Command::Move for commands::Move. A new kind of command needs its
// struct, an alias, a place at the end of Variant so that the existing numbers hold, and a higher
// count below.
struct Command {
    using Move = commands::Move;
    using Stop = commands::Stop;
    using Follow = commands::Follow;
    using Train = commands::Train;
    using UpgradeBuilding = commands::UpgradeBuilding;
    using Research = commands::Research;
    using ResearchSpell = commands::ResearchSpell;
    using Board = commands::Board;
    using Harvest = commands::Harvest;
    using ReturnGoods = commands::ReturnGoods;
    using Attack = commands::Attack;
    using AttackMove = commands::AttackMove;
    using Patrol = commands::Patrol;
    using StandGround = commands::StandGround;
    using Build = commands::Build;
    using AttackGround = commands::AttackGround;
    using Demolish = commands::Demolish;
    using Unload = commands::Unload;
    using CancelBuilding = commands::CancelBuilding;
    using CancelProduction = commands::CancelProduction;
    using Cast = commands::Cast;
    using Select = commands::Select;
    using SmartOrder = commands::SmartOrder;
    using OrderSelection = commands::OrderSelection;
    using AssignGroup = commands::AssignGroup;
    using RecallGroup = commands::RecallGroup;
    using SetSpeed = commands::SetSpeed;
    using Pause = commands::Pause;
    using UnloadPassenger = commands::UnloadPassenger;
    using Cheat = commands::Cheat;
    using Surrender = commands::Surrender;
    using Leave = commands::Leave;
    using DropPlayer = commands::DropPlayer;
    using Resume = commands::Resume;
    using SetRallyPoint = commands::SetRallyPoint;
    using Queued = commands::Queued;
    using SetDiplomacy = commands::SetDiplomacy;
    using FlagSelection = commands::FlagSelection;
    using UnflagSelection = commands::UnflagSelection;

    // The variants in their numbered order: the index is the variant number.
    using Variant =
        std::variant<Move, Stop, Follow, Train, UpgradeBuilding, Research, ResearchSpell, Board,
                     Harvest, ReturnGoods, Attack, AttackMove, Patrol, StandGround, Build,
                     AttackGround, Demolish, Unload, CancelBuilding, CancelProduction, Cast, Select,
                     SmartOrder, OrderSelection, AssignGroup, RecallGroup, SetSpeed, Pause,
                     UnloadPassenger, Cheat, Surrender, Leave, DropPlayer, Resume, SetRallyPoint,
                     Queued, SetDiplomacy, FlagSelection, UnflagSelection>;

    Variant v;

    Command() = default;
    // Lets a variant struct turn into a Command implicitly. The first condition leaves Command
    // itself to the copy and move constructors; without it, a non-const Command would match this
    // template better than the copy constructor.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Command> &&
             std::is_constructible_v<Variant, T&&>) Command(T&& variant)
        : v(std::forward<T>(variant)) {}  // NOLINT: implicit on purpose

    std::size_t index() const { return v.index(); }
    // Visits the variant, so each alternative must have a member named player; for a Queued the
    // result is the outer one.
    std::uint8_t player() const;

    // Appends the command's bytes: the variant number, the player slot, the fields.
    static void encode(const Command& command, codec::Buffer& out);
    // Reads one command; nested Queued commands are refused past kMaxQueuedDepth levels.
    static codec::Result<Command> decode(codec::ByteCursor& in);
    // Counts the Queued headers around the innermost command: eight are accepted and a ninth gives
    // BadValue. decode checks this on a copy of the cursor before it recurses, which bounds the
    // stack it uses. encode has no such limit and will write a chain that decode refuses.
    static constexpr int kMaxQueuedDepth = 8;

    friend bool operator==(const Command&, const Command&) = default;
};

// decode passes this as the bound for the variant number, so 39 is the first number refused. The
// assertion stops the build when an alternative is added or removed without a look at the
// numbering.
inline constexpr std::size_t kCommandVariantCount = std::variant_size_v<Command::Variant>;
static_assert(kCommandVariantCount == 39);

// Indexes named for the few places that test a variant by number.
inline constexpr std::size_t kQueuedIndex = 35;

// Ties the inner variant rather than the InnerCommand, so an inner command is coded just like an
// outer one: its number, then its fields. This must come after Command, whose member v it uses.
inline auto commands::Queued::codec_fields() { return std::tie(player, inner->v); }
inline auto commands::Queued::codec_fields() const { return std::tie(player, inner->v); }

}  // namespace kh::world

namespace kh::codec {

// The optional command of a network message: a tag 0, or a tag 1 and then the command.
Result<std::optional<world::Command>> read_opt_command(ByteCursor& in);

}  // namespace kh::codec
