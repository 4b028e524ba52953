// The three report objects every scene of the process shares.
#pragma once

#include "NxPhysics.h"

namespace PhysicsReports
{
// Pushes each point of a touching pair onto the models that collect.
NxUserContactReport& Contact();
// Calls the trigger model's callback; on stay hands the water height on.
NxUserTriggerReport& Trigger();
// Drops contacts of shapes whose groups-mask word 3 share a bit.
NxUserContactModify& Modify();
} // namespace PhysicsReports
