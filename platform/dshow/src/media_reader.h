// The film reader: demuxes a container from a byte source and decodes its
// best video and audio streams with FFmpeg, one picture or block of sound
// at a time. Everything it reads is treated as hostile: sizes, rates,
// channel counts and timestamps are checked before use, the container
// formats are a fixed list, and nothing in a file can make the reader open
// another file or address.
#pragma once

#include "byte_source.h"

#include <memory>
#include <vector>

struct AVFrame;

namespace dshow
{

// Largest picture side accepted; a larger film is refused.
constexpr int kMaxFilmSide = 4096;

struct SFilmInfo
{
    bool hasVideo = false;
    int width = 0;
    int height = 0;
    double frameSeconds = 0.0; // nominal time between pictures
    bool hasAudio = false;
    int sampleRate = 0; // of the samples Audio() gives
    int channels = 0;   // 1 or 2 (more are mixed down to two)
};

class CFrameConverter;

// A decoded picture. Its times are seconds from the film's start, never
// decreasing from one picture to the next.
class CVideoFrame
{
  public:
    ~CVideoFrame();
    CVideoFrame(const CVideoFrame&) = delete;
    CVideoFrame& operator=(const CVideoFrame&) = delete;

    double StartSeconds() const { return m_start; }
    double EndSeconds() const { return m_end; }
    // Writes the picture at its own size as 32-bit pixels in memory order
    // B, G, R, 255 (D3DFMT_X8R8G8B8), rows top-down, pitch bytes apart.
    // False when the conversion fails (nothing is then written).
    bool WriteBgra(uint8_t* dst, int pitch) const;

  private:
    friend class CMediaReader;
    CVideoFrame() = default;
    AVFrame* m_frame = nullptr;
    std::shared_ptr<CFrameConverter> m_converter;
    double m_start = 0.0;
    double m_end = 0.0;
};

class CMediaReader
{
  public:
    enum class EItem
    {
        Video, // a picture: TakeVideo
        Audio, // a block of sound: Audio
        End,   // the end of the film, or a read error (logged)
    };

    // decoderThreads 0 lets the reader choose (up to four per decoder); the
    // fuzz target decodes on one, for speed and repeatable runs.
    explicit CMediaReader(int decoderThreads = 0);
    ~CMediaReader();
    CMediaReader(const CMediaReader&) = delete;
    CMediaReader& operator=(const CMediaReader&) = delete;

    // Probes the container and opens a decoder for the best video stream
    // and the best audio stream. S_OK when at least one opened;
    // VFW_E_UNKNOWN_FILE_TYPE when the bytes are no container of the list,
    // VFW_E_INVALID_FILE_FORMAT when the container is broken,
    // VFW_E_UNSUPPORTED_STREAM when no stream can be decoded (a picture
    // larger than kMaxFilmSide included). Logged.
    HRESULT Open(std::unique_ptr<CByteSource> source);
    const SFilmInfo& Info() const { return m_info; }

    // Reads and decodes until the next picture or block of sound. A packet
    // that does not decode is skipped (counted in DecodeErrors).
    EItem Next();
    // After Video: the picture (null otherwise).
    std::unique_ptr<CVideoFrame> TakeVideo();
    // After Audio: interleaved 16-bit samples, Info().channels per frame.
    const std::vector<int16_t>& Audio() const { return m_audio; }
    unsigned DecodeErrors() const { return m_decodeErrors; }
    // Back to the start for another play; false when the source cannot seek.
    bool Rewind();

  private:
    struct SState;
    bool OpenVideo();
    bool OpenAudio();
    // Reads one packet and hands it to its decoder; at the end of the
    // input, starts draining the decoders.
    void FeedDecoder();
    bool ReceiveVideo();
    bool ReceiveAudio();
    void StampVideo(CVideoFrame& frame, int64_t pts);

    // Declared first, destroyed last: FFmpeg's contexts read from it.
    std::unique_ptr<CByteSource> m_source;
    std::unique_ptr<SState> m_s;
    SFilmInfo m_info;
    std::vector<int16_t> m_audio;
    std::unique_ptr<CVideoFrame> m_video;
    unsigned m_decodeErrors = 0;
    int m_decoderThreads;
    double m_videoEnd = 0.0; // end of the last picture handed out
};

} // namespace dshow
