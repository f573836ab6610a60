// The login that a runner's TCP and WebSocket servers ask of every client, and its answer: fixed words, the same in
// every runner and every peer (the tests' peers included).
#pragma once

#include <cstdint>

constexpr char kNetGreeting[18] = "TQ:Quartz-Connect"; // 18 bytes, the NUL included
constexpr char kNetRefusal[6] = {'T', 'Q', ':', 'B', 'Y', 'E'};
constexpr uint32_t kNetLoginWord1 = 0x7A51C0DE;
constexpr uint32_t kNetLoginWord2 = 0x0D05CA1E;
constexpr uint32_t kNetLoginSize = 16;
// The login's fourth word: not read by servers.
constexpr uint32_t kNetLoginWord4 = 0;
constexpr uint32_t kNetAnswerWord1 = 0xA115C0DE;
constexpr uint32_t kNetAnswerWord2 = 0x0D05F00D;
constexpr uint32_t kNetAnswerSize = 12;
