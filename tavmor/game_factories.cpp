// The module's export table: one "<class>_factory" per entity class. Each
// allocates the object (null when that fails); the engine owns it from
// then on and destroys it through its virtual destructor.
#include "cameras.h"
#include "logic_entities.h"
#include "tracks.h"
#include "vehicle_car.h"
#include "world_entities.h"

#include <new>

#define TAVMOR_FACTORY(name, Class)                                                                          \
    TAVMOR_EXPORT CBaseEntity* name##_factory()                                                              \
    {                                                                                                        \
        return new (std::nothrow) Class();                                                                   \
    }

TAVMOR_FACTORY(test, CTest)
TAVMOR_FACTORY(test_jeden, CTest1)
TAVMOR_FACTORY(test_dwa, CTest2)
TAVMOR_FACTORY(prop_physics, CPropPhysics)
TAVMOR_FACTORY(prop_vehicle_car, CVehicleCar)
TAVMOR_FACTORY(phys_deformable, CDeformable)
TAVMOR_FACTORY(path_track, CPathTrack)
TAVMOR_FACTORY(func_tracktrain, CFuncTracktrain)
TAVMOR_FACTORY(logic_auto, CLogicAuto)
TAVMOR_FACTORY(logic_branch, CLogicBranch)
TAVMOR_FACTORY(logic_compare, CLogicCompare)
TAVMOR_FACTORY(logic_relay, CLogicRelay)
TAVMOR_FACTORY(point_freecam, CFreeCamera)
TAVMOR_FACTORY(point_viewcontrol, CPointViewcontrol)
TAVMOR_FACTORY(env_beam, CBeam)
TAVMOR_FACTORY(entity_maker, CEntityMaker)
TAVMOR_FACTORY(info_target, CInfoTarget)
TAVMOR_FACTORY(info_player_start, CPlayerStart)
TAVMOR_FACTORY(func_detail, CFuncDetail)
