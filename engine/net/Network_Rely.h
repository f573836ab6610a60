// Reliable UDP: on a UDP socket with reliable UDP on, every network_send_udp message goes out as a numbered packet
// guarded by a CRC-32, is kept until the receiver acknowledges it and is sent again while it is not. Receivers check
// the CRC, drop duplicates and acknowledge in batches; acknowledgements are numbered packets too.
//
// Packet (little-endian): u32 CRC of every byte from offset 4 (reflected 0xEDB88320, preset 0xFFFFFFFF, no final
// inversion); u32 type (0 unnumbered data from offset 8, 1 numbered data, 2 acknowledgement); u32 sequence number;
// then the message, or the acknowledged numbers, 4 bytes each.
//
// Threads: main thread, "SocketMutex" held. One sequence counter for the process, from 1.
#pragma once

#include <cstdint>

enum RelyType : uint32_t {
    RELY_UNNUMBERED = 0,
    RELY_DATA = 1,
    RELY_ACK = 2,
};

struct RelyHeader {
    uint32_t crc;
    uint32_t type;
    uint32_t sequence;
};

constexpr double kRelyAckInterval = 1.0;
constexpr double kRelyResendInterval = 3.0;
constexpr int32_t kRelyRingSize = 255;

// Sends the bytes reliably through the socket: the message size on success, the send's negative result, or -4.
int32_t Rely_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size);
// The offset of the message in the packet, or -1 when the packet is dropped or was an acknowledgement.
int32_t Rely_Receive(int32_t socketId, const uint8_t* packet, int32_t length, const char* sender, int32_t port);
// Acknowledgements due and one overdue resend: once per frame.
void Rely_Process();
// Forgets every peer and pending packet and restarts the counter (end of a game).
void Rely_Reset();
// The clock the timers read (microseconds); tests replace it. Null restores the runner's.
void Rely_SetClock(int64_t (*clock)());
// Packets awaiting acknowledgement.
int32_t Rely_PendingCount();
