// The invisible entities with which maps script behaviour through the
// engine's outputs and inputs: logic_auto fires when the map starts,
// logic_relay passes a trigger on unless disabled, logic_branch holds a
// boolean and reports it, logic_compare compares a number with a reference.
// Outputs fire with the activator of the input that caused them.
#pragma once

#include "CBaseEntity.h"
#include "game_module.h"

#include <cstdint>

class TAVMOR_API CLogicAuto : public CBaseEntity
{
  public:
    CLogicAuto();
    DECLARE_DATAMAP();
    // OnMapSpawn, OnNewGame, and on a dedicated server OnMultiNewMap.
    void OnSpawn() override;

    output_event* m_pOnMapSpawn;
    output_event* m_pOnNewGame;
    output_event* m_pOnLoadGame;
    output_event* m_pOnMapTransition;
    output_event* m_pOnBackgroundMap;
    output_event* m_pOnMultiNewMap;
    output_event* m_pOnMultiNewRound;
};

class TAVMOR_API CLogicBranch : public CBaseEntity
{
  public:
    CLogicBranch();
    DECLARE_DATAMAP();

    // The parameter is read as a decimal integer, non-zero meaning true; a
    // parameter that is no number leaves the value as it is.
    void InputSetValue(InputData* data);
    void InputSetValueTest(InputData* data);
    void InputToggle(InputData* data);
    void InputToggleTest(InputData* data);
    void InputTest(InputData* data);

    output_event* m_pOnTrue;
    output_event* m_pOnFalse;
    uint8_t m_bValue;

  private:
    void SetFromParameter(const InputData* data);
    void Test(const InputData* data);
};

class TAVMOR_API CLogicCompare : public CBaseEntity
{
  public:
    CLogicCompare();
    DECLARE_DATAMAP();

    // The parameter is read as a decimal number; one that is no number
    // leaves the value as it is.
    void InputSetValue(InputData* data);
    void InputSetValueCompare(InputData* data);
    void InputSetCompareValue(InputData* data);
    void InputCompare(InputData* data);

    output_event* m_pOnLessThan;
    output_event* m_pOnEqualTo;
    output_event* m_pOnNotEqualTo;
    output_event* m_pOnGreaterThan;
    float m_fValue;
    float m_fCompareValue;

  private:
    void Compare(const InputData* data);
};

class TAVMOR_API CLogicRelay : public CBaseEntity
{
  public:
    CLogicRelay();
    DECLARE_DATAMAP();
    void OnSpawn() override;

    void InputEnable(InputData* data);
    void InputDisable(InputData* data);
    void InputTrigger(InputData* data);
    void InputToggle(InputData* data);
    void InputCancelPending(InputData* data);

    output_event* m_pOnTrigger;
    output_event* m_pOnSpawn;
    uint8_t m_bDisabled;
};
