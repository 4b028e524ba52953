// XACT 3 as this system uses it: an engine with global settings
// (categories, variables, runtime parameter curves), in-memory wave banks,
// sound banks with cues, cue variables, category volumes and cue-stop
// notifications. The bank files are text in the project's script form;
// their schema is documented beside the reader (src/xact_bank_text.cpp).
#pragma once

#include "audiodefs.h"
#include "unknwn.h"
#include "xaudio2.h"

typedef WORD XACTINDEX;
typedef WORD XACTCATEGORY;
typedef WORD XACTVARIABLEINDEX;
typedef float XACTVOLUME;
typedef float XACTVARIABLEVALUE;
typedef BYTE XACTNOTIFICATIONTYPE;
typedef DWORD XACTTIME;

#define XACTINDEX_INVALID 0xFFFF
#define XACTCATEGORY_INVALID 0xFFFF
#define XACTVARIABLEINDEX_INVALID 0xFFFF

// XACT3CreateEngine flags. Audition mode (a connection to an authoring
// tool) is accepted and has no effect here; so is the debug-engine flag.
#define XACT_FLAG_API_AUDITION_MODE 0x00000001
#define XACT_FLAG_API_DEBUG_MODE 0x00000002

#define XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA                                                                 \
    0x00000001 // Initialize frees the buffer with CoTaskMemFree, even on failure
#define XACT_FLAG_SOUNDBANK_STOP_IMMEDIATE 0x00000001
#define XACT_FLAG_CUE_STOP_RELEASE 0x00000000
#define XACT_FLAG_CUE_STOP_IMMEDIATE 0x00000001
#define XACT_FLAG_NOTIFICATION_PERSIST 0x00000001

#define XACTNOTIFICATIONTYPE_CUESTOP ((XACTNOTIFICATIONTYPE)3)

#define XACT_CUESTATE_CREATED 0x00000001
#define XACT_CUESTATE_PREPARED 0x00000004
#define XACT_CUESTATE_PLAYING 0x00000008
#define XACT_CUESTATE_STOPPING 0x00000010
#define XACT_CUESTATE_STOPPED 0x00000020

#define XACTENGINE_E_OUTOFMEMORY E_OUTOFMEMORY
#define XACTENGINE_E_INVALIDARG E_INVALIDARG
#define XACTENGINE_E_NOTIMPL E_NOTIMPL
#define XACTENGINE_E_FAIL E_FAIL
#define XACTENGINE_E_ALREADYINITIALIZED ((HRESULT)0x8AC70001)
#define XACTENGINE_E_NOTINITIALIZED ((HRESULT)0x8AC70002)
#define XACTENGINE_E_INVALIDUSAGE ((HRESULT)0x8AC70004)
#define XACTENGINE_E_INVALIDDATA ((HRESULT)0x8AC70005)
#define XACTENGINE_E_INSTANCELIMITFAILTOPLAY ((HRESULT)0x8AC70006)
#define XACTENGINE_E_NOGLOBALSETTINGS ((HRESULT)0x8AC70007)
#define XACTENGINE_E_INVALIDVARIABLEINDEX ((HRESULT)0x8AC70008)
#define XACTENGINE_E_INVALIDCATEGORY ((HRESULT)0x8AC70009)
#define XACTENGINE_E_INVALIDCUEINDEX ((HRESULT)0x8AC7000A)
#define XACTENGINE_E_NOWAVEBANK ((HRESULT)0x8AC70012)

struct IXACT3SoundBank;
struct IXACT3WaveBank;
struct IXACT3Cue;

typedef struct XACT_NOTIFICATION_CUE
{
    XACTINDEX cueIndex;
    IXACT3SoundBank* pSoundBank;
    IXACT3Cue* pCue;
} XACT_NOTIFICATION_CUE;

typedef struct XACT_NOTIFICATION
{
    XACTNOTIFICATIONTYPE type;
    LONG timeStamp; // milliseconds of audio time since Initialize
    void* pvContext;
    union
    {
        XACT_NOTIFICATION_CUE cue;
    };
} XACT_NOTIFICATION;

// Called from DoWork, on the thread that calls it, once per event.
typedef void(WINAPI* XACT_NOTIFICATION_CALLBACK)(const XACT_NOTIFICATION* pNotification);

typedef struct XACT_NOTIFICATION_DESCRIPTION
{
    XACTNOTIFICATIONTYPE type;   // only XACTNOTIFICATIONTYPE_CUESTOP
    BYTE flags;                  // XACT_FLAG_NOTIFICATION_PERSIST, or once
    IXACT3SoundBank* pSoundBank; // null: any sound bank
    IXACT3WaveBank* pWaveBank;   // must be null
    IXACT3Cue* pCue;             // null: any cue
    XACTINDEX cueIndex;          // XACTINDEX_INVALID: any cue
    void* pvContext;
} XACT_NOTIFICATION_DESCRIPTION;

typedef struct XACT_RUNTIME_PARAMETERS
{
    DWORD lookAheadTime;         // milliseconds; accepted, the layer decodes up front
    void* pGlobalSettingsBuffer; // the .xgs text, or null for none
    DWORD globalSettingsBufferSize;
    DWORD globalSettingsFlags;
    DWORD globalSettingsAllocAttributes;
    const void* fileIOCallbacks; // must be null
    XACT_NOTIFICATION_CALLBACK fnNotificationCallback;
    const WCHAR* pRendererID;                // must be null (the default device)
    IXAudio2* pXAudio2;                      // must be null: the engine makes its own
    IXAudio2MasteringVoice* pMasteringVoice; // must be null
} XACT_RUNTIME_PARAMETERS;

struct IXACT3Cue
{
    virtual HRESULT Play() = 0;
    // XACT_FLAG_CUE_STOP_IMMEDIATE, or 0 for the cue's authored release.
    virtual HRESULT Stop(DWORD dwFlags) = 0;
    virtual HRESULT GetState(DWORD* pdwState) = 0;
    // Frees the cue; a playing cue stops at once, without a notification.
    virtual HRESULT Destroy() = 0;
    // Layout as X3DAudio's: level of source s in destination d at
    // [d * SrcChannelCount + s]. SrcChannelCount must equal the channel
    // count of the cue's wave (or 2 for a mono wave, folded at equal
    // power), DstChannelCount the final mix's (GetFinalMixFormat).
    virtual HRESULT SetMatrixCoefficients(UINT32 SrcChannelCount, UINT32 DstChannelCount,
                                          float* pMatrixCoefficients) = 0;
    virtual XACTVARIABLEINDEX GetVariableIndex(const char* szFriendlyName) = 0;
    virtual HRESULT SetVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE nValue) = 0;
    virtual HRESULT GetVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE* nValue) = 0;

  protected:
    ~IXACT3Cue() = default;
};

struct IXACT3SoundBank
{
    virtual XACTINDEX GetCueIndex(const char* szFriendlyName) = 0;
    // ppCue null: fire and forget (the cue frees itself when it stops).
    virtual HRESULT Prepare(XACTINDEX nCueIndex, DWORD dwFlags, XACTTIME timeOffset, IXACT3Cue** ppCue) = 0;
    virtual HRESULT Play(XACTINDEX nCueIndex, DWORD dwFlags, XACTTIME timeOffset, IXACT3Cue** ppCue) = 0;
    // Stops every instance of the cue.
    virtual HRESULT Stop(XACTINDEX nCueIndex, DWORD dwFlags) = 0;

  protected:
    ~IXACT3SoundBank() = default;
};

struct IXACT3WaveBank
{
  protected:
    ~IXACT3WaveBank() = default;
};

struct IXACT3Engine : IUnknown
{
    virtual HRESULT GetFinalMixFormat(WAVEFORMATEXTENSIBLE* pFinalMixFormat) = 0;
    virtual HRESULT Initialize(const XACT_RUNTIME_PARAMETERS* pParams) = 0;
    // Stops and frees every cue and bank; the engine may be initialised again.
    virtual HRESULT ShutDown() = 0;
    // Advances fades and cue states and delivers notifications.
    virtual HRESULT DoWork() = 0;
    // The buffers stay the caller's and must outlive the bank (until ShutDown).
    virtual HRESULT CreateSoundBank(const void* pvBuffer, DWORD dwSize, DWORD dwFlags,
                                    DWORD dwAllocAttributes, IXACT3SoundBank** ppSoundBank) = 0;
    virtual HRESULT CreateInMemoryWaveBank(const void* pvBuffer, DWORD dwSize, DWORD dwFlags,
                                           DWORD dwAllocAttributes, IXACT3WaveBank** ppWaveBank) = 0;
    virtual HRESULT RegisterNotification(const XACT_NOTIFICATION_DESCRIPTION* pNotificationDesc) = 0;
    virtual XACTCATEGORY GetCategory(const char* szFriendlyName) = 0;
    virtual HRESULT SetVolume(XACTCATEGORY nCategory, XACTVOLUME nVolume) = 0;
    virtual XACTVARIABLEINDEX GetGlobalVariableIndex(const char* szFriendlyName) = 0;
    virtual HRESULT SetGlobalVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE nValue) = 0;
    virtual HRESULT GetGlobalVariable(XACTVARIABLEINDEX nIndex, XACTVARIABLEVALUE* nValue) = 0;

  protected:
    ~IXACT3Engine() = default;
};

HRESULT XACT3CreateEngine(DWORD dwCreationFlags, IXACT3Engine** ppEngine);
