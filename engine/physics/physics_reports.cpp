// The contact, trigger and contact-modification reports of the world.
#include "physics_reports.h"

#include "physics_model.h"

namespace
{
// Relies on the creation paths, which store the model in userData. An actor without a model gives
// null, and the callers test for it.
CPhysicsModel* ModelOf(NxActor* actor)
{
    return actor ? static_cast<CPhysicsModel*>(actor->userData) : nullptr;
}

class ContactReport final : public NxUserContactReport
{
  public:
    void onContactNotify(NxContactPair& pair, NxU32) override
    {
        // The userData of a released actor can no longer be read, so the pair is left out for both
        // sides.
        if (pair.isDeletedActor[0] || pair.isDeletedActor[1])
            return;
        CPhysicsModel* const models[2] = {ModelOf(pair.actors[0]), ModelOf(pair.actors[1])};
        for (int side = 0; side < 2; ++side)
        {
            CPhysicsModel* model = models[side];
            if (!model || !model->m_bCollectContacts)
                continue;
            // Iterating uses the stream up, so each side starts from a fresh iterator. If both
            // models collect, each receives the full set of points with the other one as its
            // partner.
            NxContactStreamIterator it(pair.stream);
            while (it.goNextPair())
                while (it.goNextPatch())
                {
                    const NxVec3& normal = it.getPatchNormal();
                    // The force is stored in thousandths: 2500 becomes 2.5. PushContact keeps at
                    // most ten entries, so in a long stream the later points replace the tenth.
                    while (it.goNextPoint())
                        model->PushContact(PhysicsContact{ToX(it.getPoint()), ToX(normal),
                                                          it.getPointNormalForce() / 1000.0f,
                                                          models[1 - side]});
                }
        }
    }
};

class TriggerReport final : public NxUserTriggerReport
{
  public:
    // The callback may receive a null model when the other actor has none.
    void onTrigger(NxShape& trigger, NxShape& otherShape, NxTriggerFlag status) override
    {
        CPhysicsModel* model = ModelOf(&trigger.getActor());
        CPhysicsModel* other = ModelOf(&otherShape.getActor());
        if (model && model->m_pTriggerCallback)
            model->m_pTriggerCallback->OnTrigger(other, status);
        // Water volumes are the only triggers whose user data is set: a
        // float holding the surface height.
        if ((status & NX_TRIGGER_ON_STAY) && other && trigger.userData)
            other->m_pWaterLevel = static_cast<float*>(trigger.userData);
    }
};

class ContactModify final : public NxUserContactModify
{
  public:
    bool onContactConstraint(NxU32& changeFlags, const NxShape* s0, const NxShape* s1, NxU32, NxU32,
                             NxContactCallbackData&) override
    {
        // Zero tells the SDK that no constraint value was altered; the return value alone decides.
        changeFlags = 0;
        // False drops the contact. Words 6 and 4 share bit 4, so the contact goes; words 1 and 2
        // share none, so it stays.
        return (s0->getGroupsMask().bits3 & s1->getGroupsMask().bits3) == 0;
    }
};
} // namespace

namespace PhysicsReports
{
NxUserContactReport& Contact()
{
    // Built on first use and kept until the process ends, so a scene can hold the address for its
    // whole life.
    static ContactReport report;
    return report;
}
NxUserTriggerReport& Trigger()
{
    static TriggerReport report;
    return report;
}
NxUserContactModify& Modify()
{
    static ContactModify modify;
    return modify;
}
} // namespace PhysicsReports
