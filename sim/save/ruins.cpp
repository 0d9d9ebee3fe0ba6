/*
 * Passes the whole table through the shared put and get codec.
 */
#include "sim/save/ruins.h"

namespace kh::save {

void encode_ruins(Buffer& out, const Ruins& ruins) { put(out, ruins); }

Result<Ruins> decode_ruins(ByteCursor& in) { return get<Ruins>(in); }

}  // namespace kh::save
