// logic_auto, logic_branch, logic_compare and logic_relay.
#include "logic_entities.h"

#include "IEngine.h"

#include <cstdio>

namespace
{
// A handler may be called with null data; the outputs it fires then carry no activator.
CBaseEntity* Activator(const InputData* data)
{
    return data ? data->activator : nullptr;
}

// Output members start null in the constructors, so a null output here means nothing is connected
// and the call is skipped.
void Fire(output_event* output, CBaseEntity* activator, const char* parameter)
{
    if (output)
        output->Fire(activator, parameter);
}
} // namespace

CLogicAuto::CLogicAuto()
    : m_pOnMapSpawn(nullptr), m_pOnNewGame(nullptr), m_pOnLoadGame(nullptr), m_pOnMapTransition(nullptr),
      m_pOnBackgroundMap(nullptr), m_pOnMultiNewMap(nullptr), m_pOnMultiNewRound(nullptr)
{
}

BEGIN_DATAMAP(CLogicAuto, CBaseEntity)
DATAMAP_OUTPUT("OnMapSpawn", m_pOnMapSpawn)
DATAMAP_OUTPUT("OnNewGame", m_pOnNewGame)
DATAMAP_OUTPUT("OnLoadGame", m_pOnLoadGame)
DATAMAP_OUTPUT("OnMapTransition", m_pOnMapTransition)
DATAMAP_OUTPUT("OnBackgroundMap", m_pOnBackgroundMap)
DATAMAP_OUTPUT("OnMultiNewMap", m_pOnMultiNewMap)
DATAMAP_OUTPUT("OnMultiNewRound", m_pOnMultiNewRound)
END_DATAMAP()

void CLogicAuto::OnSpawn()
{
    // No input caused these outputs, so they carry neither activator nor parameter.
    Fire(m_pOnMapSpawn, nullptr, nullptr);
    Fire(m_pOnNewGame, nullptr, nullptr);
    if (!g_pEngine->IsClient())
        Fire(m_pOnMultiNewMap, nullptr, nullptr);
}

// The branch starts false; the InitialValue key writes the same byte that the inputs change later.
CLogicBranch::CLogicBranch() : m_pOnTrue(nullptr), m_pOnFalse(nullptr), m_bValue(0) {}

BEGIN_DATAMAP(CLogicBranch, CBaseEntity)
DATAMAP_INPUT("SetValue", CLogicBranch::InputSetValue)
DATAMAP_INPUT("SetValueTest", CLogicBranch::InputSetValueTest)
DATAMAP_INPUT("Toggle", CLogicBranch::InputToggle)
DATAMAP_INPUT("ToggleTest", CLogicBranch::InputToggleTest)
DATAMAP_INPUT("Test", CLogicBranch::InputTest)
DATAMAP_OUTPUT("OnTrue", m_pOnTrue)
DATAMAP_OUTPUT("OnFalse", m_pOnFalse)
DATAMAP_KEYVALUE("InitialValue", DataMapType::Bool, m_bValue)
END_DATAMAP()

void CLogicBranch::SetFromParameter(const InputData* data)
{
    // Parsing goes through a local so that m_bValue changes only after a successful conversion.
    int value = 0;
    // sscanf takes the leading integer and ignores the rest: "-3" and "12abc" store 1, "0.9" stops
    // at the dot and stores 0, "abc" converts nothing and keeps the old value.
    if (data && std::sscanf(data->parameter, "%d", &value) == 1)
        m_bValue = value != 0 ? 1 : 0;
}

// Reports the stored value without changing it: exactly one of the two outputs is chosen, with "1"
// or "0" as its parameter.
void CLogicBranch::Test(const InputData* data)
{
    char text[kEntityTextChars];
    std::snprintf(text, sizeof(text), "%d", m_bValue ? 1 : 0);
    Fire(m_bValue ? m_pOnTrue : m_pOnFalse, Activator(data), text);
}

void CLogicBranch::InputSetValue(InputData* data)
{
    SetFromParameter(data);
}

void CLogicBranch::InputSetValueTest(InputData* data)
{
    // Storing comes first so that the test reports the new value. With an unreadable parameter the
    // test still runs, on the old value.
    SetFromParameter(data);
    Test(data);
}

void CLogicBranch::InputToggle(InputData*)
{
    m_bValue = m_bValue ? 0 : 1;
}

void CLogicBranch::InputToggleTest(InputData* data)
{
    // The flip precedes the report: a stored 1 becomes 0 and fires OnFalse with "0".
    m_bValue = m_bValue ? 0 : 1;
    Test(data);
}

void CLogicBranch::InputTest(InputData* data)
{
    Test(data);
}

// Both numbers start at 0, so a comparison with neither key nor input set fires OnEqualTo.
CLogicCompare::CLogicCompare()
    : m_pOnLessThan(nullptr), m_pOnEqualTo(nullptr), m_pOnNotEqualTo(nullptr), m_pOnGreaterThan(nullptr),
      m_fValue(0), m_fCompareValue(0)
{
}

BEGIN_DATAMAP(CLogicCompare, CBaseEntity)
DATAMAP_INPUT("SetValue", CLogicCompare::InputSetValue)
DATAMAP_INPUT("SetValueCompare", CLogicCompare::InputSetValueCompare)
DATAMAP_INPUT("SetCompareValue", CLogicCompare::InputSetCompareValue)
DATAMAP_INPUT("Compare", CLogicCompare::InputCompare)
DATAMAP_OUTPUT("OnLessThan", m_pOnLessThan)
DATAMAP_OUTPUT("OnEqualTo", m_pOnEqualTo)
DATAMAP_OUTPUT("OnNotEqualTo", m_pOnNotEqualTo)
DATAMAP_OUTPUT("OnGreaterThan", m_pOnGreaterThan)
DATAMAP_KEYVALUE("InitialValue", DataMapType::Float, m_fValue)
DATAMAP_KEYVALUE("CompareValue", DataMapType::Float, m_fCompareValue)
END_DATAMAP()

namespace
{
// Reads either operand, chosen by the reference passed in. Null data or text that does not start
// with a number leaves out untouched.
void ReadNumber(const InputData* data, float& out)
{
    float value = 0;
    if (data && std::sscanf(data->parameter, "%f", &value) == 1)
        out = value;
}
} // namespace

// Value 3 against reference 5 fires OnLessThan, then OnNotEqualTo; 7 against 5 fires OnNotEqualTo,
// then OnGreaterThan; equal numbers fire OnEqualTo alone. Each gets the value, not the reference,
// as its parameter.
void CLogicCompare::Compare(const InputData* data)
{
    char text[kEntityTextChars];
    // The text has six decimals and may be rounded; the comparisons below use the floats
    // themselves.
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(m_fValue));
    CBaseEntity* activator = Activator(data);
    if (m_fCompareValue > m_fValue)
        Fire(m_pOnLessThan, activator, text);
    // Equality is exact, with no tolerance. A NaN, which sscanf can read from "nan", fails both
    // ordering tests and fires only OnNotEqualTo.
    Fire(m_fValue == m_fCompareValue ? m_pOnEqualTo : m_pOnNotEqualTo, activator, text);
    if (m_fValue > m_fCompareValue)
        Fire(m_pOnGreaterThan, activator, text);
}

void CLogicCompare::InputSetValue(InputData* data)
{
    ReadNumber(data, m_fValue);
}

void CLogicCompare::InputSetValueCompare(InputData* data)
{
    ReadNumber(data, m_fValue);
    Compare(data);
}

void CLogicCompare::InputSetCompareValue(InputData* data)
{
    // Changes the reference only; no output fires until a comparison is asked for.
    ReadNumber(data, m_fCompareValue);
}

void CLogicCompare::InputCompare(InputData* data)
{
    Compare(data);
}

CLogicRelay::CLogicRelay() : m_pOnTrigger(nullptr), m_pOnSpawn(nullptr), m_bDisabled(0) {}

BEGIN_DATAMAP(CLogicRelay, CBaseEntity)
DATAMAP_INPUT("Enable", CLogicRelay::InputEnable)
DATAMAP_INPUT("Disable", CLogicRelay::InputDisable)
DATAMAP_INPUT("Trigger", CLogicRelay::InputTrigger)
DATAMAP_INPUT("Toggle", CLogicRelay::InputToggle)
DATAMAP_INPUT("CancelPending", CLogicRelay::InputCancelPending)
DATAMAP_OUTPUT("OnTrigger", m_pOnTrigger)
DATAMAP_OUTPUT("OnSpawn", m_pOnSpawn)
END_DATAMAP()

void CLogicRelay::OnSpawn()
{
    // Fires whatever m_bDisabled holds, as the flag only gates InputTrigger.
    Fire(m_pOnSpawn, nullptr, nullptr);
}

void CLogicRelay::InputEnable(InputData*)
{
    m_bDisabled = 0;
}

void CLogicRelay::InputDisable(InputData*)
{
    m_bDisabled = 1;
}

void CLogicRelay::InputTrigger(InputData* data)
{
    // A trigger that arrives while disabled is dropped, not stored, so enabling the relay later
    // does not fire it.
    if (!m_bDisabled)
        Fire(m_pOnTrigger, Activator(data), nullptr);
}

void CLogicRelay::InputToggle(InputData*)
{
    m_bDisabled = m_bDisabled ? 0 : 1;
}

void CLogicRelay::InputCancelPending(InputData*) {}
