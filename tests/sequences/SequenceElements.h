// The current room's sequence elements as the whole-engine sequence tests look them up.
#pragma once

#include "rooms/CRoom.h"
#include "rooms/Layer_Manager.h"
#include "sequences/Sequence_Manager.h"

#include <vector>

namespace seqtest {

// The current room's live sequence element showing the sequence.
inline CLayerSequenceElement* ElementOf(int32_t sequence)
{
    CRoom* room = Room_GetCurrent();
    for (int32_t id : room ? room->m_sequenceElementIds : std::vector<int32_t>{}) {
        auto* element = static_cast<CLayerSequenceElement*>(Layer_GetElement(room, id));
        if (element && element->seq_id == sequence)
            return element;
    }
    return nullptr;
}

// Its playing sequence.
inline CSequenceInstance* InstanceOf(int32_t sequence)
{
    const CLayerSequenceElement* element = ElementOf(sequence);
    return element ? CSequenceManager::GetInstanceFromID(element->seq_instance_id) : nullptr;
}

} // namespace seqtest
