#pragma once
// Fixed sizes and values of the long-term protocol's messages, used by every stage of the conversation.

namespace longterm {

constexpr unsigned kClientRandomSize = 32; // bytes of a client random
constexpr unsigned kIvSize = 16;           // bytes of an envelope's IV
constexpr unsigned kSrpGenerator = 2;      // g of the SRP group

} // namespace longterm
