// What the tick and shutdown use of the play-queue operations.
#pragma once

#include <cstdint>

struct AudioNoise;

// The play-queue upkeep: the buffers the voice's source finished are freed, oldest first, and reported when
// the queue asked for events (shutdown marks the reports of a queue being freed). Nothing without a voice.
void Audio_QueueUpkeep(AudioNoise* voice, uint32_t queueId, bool shutdown);
// The queue event records are dropped (the library shuts down).
void Audio_ClearQueueEvents();
