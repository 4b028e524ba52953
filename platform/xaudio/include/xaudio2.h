// XAudio2 as this system uses it: one engine per caller, a mastering voice
// whose volume scales every source voice of its engine, and streaming source
// voices fed with queued PCM buffers. Backed by OpenAL Soft (see README.md).
#pragma once

#include "audiodefs.h"
#include "unknwn.h"

// The engine class of the release that ships X3DAudio 1.6, and its
// interface identifier, as CoCreateInstance takes them.
// {4c9b6dde-6809-46e6-a278-9b6a97588670}
inline constexpr CLSID CLSID_XAudio2 = {
    0x4c9b6dde, 0x6809, 0x46e6, {0xa2, 0x78, 0x9b, 0x6a, 0x97, 0x58, 0x86, 0x70}};
// {8bcf1f58-9fe7-4583-8ac6-e2adc465c8bb}
inline constexpr IID IID_IXAudio2 = {
    0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

typedef UINT32 XAUDIO2_PROCESSOR;
#define XAUDIO2_DEFAULT_PROCESSOR 0x00000001
#define XAUDIO2_DEFAULT_CHANNELS 0
#define XAUDIO2_DEFAULT_SAMPLERATE 0
#define XAUDIO2_COMMIT_NOW 0
#define XAUDIO2_END_OF_STREAM 0x0040
#define XAUDIO2_MAX_BUFFER_BYTES 0x80000000u
#define XAUDIO2_MAX_QUEUED_BUFFERS 64
#define XAUDIO2_MAX_FREQ_RATIO 1024.0f

#define XAUDIO2_E_INVALID_CALL ((HRESULT)0x88960001)
#define XAUDIO2_E_XMA_DECODER_ERROR ((HRESULT)0x88960002)
#define XAUDIO2_E_DEVICE_INVALIDATED ((HRESULT)0x88960004)

typedef struct XAUDIO2_BUFFER
{
    UINT32 Flags;      // 0 or XAUDIO2_END_OF_STREAM
    UINT32 AudioBytes; // whole frames; at most XAUDIO2_MAX_BUFFER_BYTES
    const BYTE* pAudioData;
    UINT32 PlayBegin; // in frames; 0 with PlayLength 0 = the whole buffer
    UINT32 PlayLength;
    UINT32 LoopBegin; // looping is not supported: LoopCount must be 0
    UINT32 LoopLength;
    UINT32 LoopCount;
    void* pContext; // handed back to OnBufferStart/OnBufferEnd
} XAUDIO2_BUFFER;

typedef struct XAUDIO2_VOICE_STATE
{
    void* pCurrentBufferContext;
    UINT32 BuffersQueued; // submitted and not yet ended, the playing one included
    UINT64 SamplesPlayed; // frames played since the voice was made
} XAUDIO2_VOICE_STATE;

// Callbacks of a source voice. They are called on the layer's own audio
// thread, never on a thread of the caller's and never while the caller is
// inside a voice call; they must return quickly and must not destroy the
// voice.
struct IXAudio2VoiceCallback
{
    virtual void OnVoiceProcessingPassStart(UINT32 BytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* pBufferContext) = 0;
    virtual void OnBufferEnd(void* pBufferContext) = 0;
    virtual void OnLoopEnd(void* pBufferContext) = 0;
    virtual void OnVoiceError(void* pBufferContext, HRESULT Error) = 0;

  protected:
    ~IXAudio2VoiceCallback() = default;
};

struct IXAudio2Voice
{
    // Linear gain; 1.0 leaves the level unchanged. OperationSet must be
    // XAUDIO2_COMMIT_NOW.
    virtual HRESULT SetVolume(float Volume, UINT32 OperationSet) = 0;
    // Blocks until no callback of this voice is running, then frees it.
    virtual void DestroyVoice() = 0;

  protected:
    ~IXAudio2Voice() = default;
};

struct IXAudio2SourceVoice : IXAudio2Voice
{
    virtual HRESULT Start(UINT32 Flags, UINT32 OperationSet) = 0;
    // Pauses; queued buffers stay queued and Start resumes.
    virtual HRESULT Stop(UINT32 Flags, UINT32 OperationSet) = 0;
    // The data is copied at once; the caller may reuse its memory on return.
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* pBuffer, const void* pBufferWMA) = 0;
    virtual void GetState(XAUDIO2_VOICE_STATE* pVoiceState) = 0;

  protected:
    ~IXAudio2SourceVoice() = default;
};

struct IXAudio2MasteringVoice : IXAudio2Voice
{
  protected:
    ~IXAudio2MasteringVoice() = default;
};

struct IXAudio2 : IUnknown
{
    virtual HRESULT Initialize(UINT32 Flags, XAUDIO2_PROCESSOR XAudio2Processor) = 0;
    // Formats: PCM, 1 to 8 channels (WAVE order), 8 or 16 bits. pSendList and
    // pEffectChain must be null (the voice sends to the mastering voice).
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** ppSourceVoice, const WAVEFORMATEX* pSourceFormat,
                                      UINT32 Flags, float MaxFrequencyRatio, IXAudio2VoiceCallback* pCallback,
                                      const void* pSendList, const void* pEffectChain) = 0;
    // One per engine. InputChannels/InputSampleRate 0 take the device's
    // (the output's layout: stereo on a playback device, the chosen layout
    // on a loopback device); other values must equal them. DeviceIndex 0 is
    // the default device.
    virtual HRESULT CreateMasteringVoice(IXAudio2MasteringVoice** ppMasteringVoice, UINT32 InputChannels,
                                         UINT32 InputSampleRate, UINT32 Flags, UINT32 DeviceIndex,
                                         const void* pEffectChain) = 0;

  protected:
    ~IXAudio2() = default;
};

// Makes an engine object (what CoCreateInstance of CLSID_XAudio2 yields):
// riid must be IID_IXAudio2 or IID_IUnknown. The engine still needs
// Initialize. Returns E_NOINTERFACE or E_OUTOFMEMORY on failure.
HRESULT XAudio2CreateInstance(REFIID riid, void** ppv);
