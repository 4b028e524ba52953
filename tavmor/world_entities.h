// The small world entities: env_beam draws a strip between two named
// entities, entity_maker creates a configured entity on its input "Spawn",
// info_target is a named point, info_player_start is where players' cars
// start, func_detail turns its brush geometry into a drawn model with a
// static body.
#pragma once

#include "CBaseWorldEntity.h"
#include "IStaticGeometry.h"
#include "game_module.h"

class CBasePhysicsModel;
class CNetworkVarBase;
class IModel;

class TAVMOR_API CBeam : public CBaseWorldEntity
{
  public:
    CBeam();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    void OnRelease() override;
    // Looks the two ends up by name.
    void OnSpawn() override;
    // Lays the strip between the ends, facing the camera.
    void OnThink(float dt) override;

    int m_nStartId; // networked; -1 none
    CNetworkVarBase* m_pStartVar;
    int m_nEndId; // networked; -1 none
    CNetworkVarBase* m_pEndVar;
    IStaticGeometry* m_pStrip;
    char m_szLightningStart[260];
    char m_szLightningEnd[260];
    char m_szTexture[260];
    // The strip's vertices of the last think (kept also when no strip is drawn).
    StaticGeometryVertex m_Vertices[4];
};

class TAVMOR_API CEntityMaker : public CBaseEntity
{
  public:
    static constexpr int TextLength = 300;

    CEntityMaker();
    DECLARE_DATAMAP();
    // Builds the text block; one that would not fit is refused whole (the
    // input then makes nothing).
    void OnInitialize() override;
    void InputSpawn(InputData* data);

    char m_szText[TextLength];
    char m_szEntityType[260];
    char m_szEntityOrigin[260];
    char m_szEntityName[260];
    char m_szEntityModel[260];
    char m_szEntityOutput[260];
    char m_szEntityAngles[260];
};

class TAVMOR_API CInfoTarget : public CBasePointEntity
{
  public:
    DECLARE_DATAMAP();
};

class TAVMOR_API CPlayerStart : public CBasePointEntity
{
  public:
    DECLARE_DATAMAP();
    // Renames itself "player_start", the name the game looks starts up by.
    void OnInitialize() override;
};

class TAVMOR_API CFuncDetail : public CBaseEntity
{
  public:
    CFuncDetail();
    DECLARE_DATAMAP();
    void OnInitialize() override;
    void OnRelease() override;

    IModel* m_pModel;
    CBasePhysicsModel* m_pPhysicsModel;
};
