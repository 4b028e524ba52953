// The streaming thread of a graph.
#include "stream_pump.h"

#include "logging.h"
#include "media_reader.h"
#include "sound_output.h"
#include "video_renderer.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace dshow
{
namespace
{

// Pictures decoded ahead of their time: a few normally, more while the
// sound needs reading further into the file (bounded, for memory).
constexpr size_t kPicturesAhead = 3;
constexpr size_t kMaxPicturesAhead = 16;
// The sound is kept this far ahead of what is heard, within the voice's
// own limit of queued buffers.
constexpr double kSoundLeadSeconds = 0.3;
constexpr unsigned kMaxSoundBuffers = 48;
// How often the thread looks again when it waits for the sound to drain.
constexpr double kPollSeconds = 0.01;
// After the last picture the sound still queued is waited for, plus this.
constexpr double kDrainSlackSeconds = 1.0;

} // namespace

void CStreamPump::Start(const SParts& parts)
{
    Stop();
    m_parts = parts;
    m_stop = false;
    m_start = std::chrono::steady_clock::now();
    m_thread = std::thread([this] { Main(); });
}

void CStreamPump::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

double CStreamPump::Clock() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

bool CStreamPump::WaitUntil(double filmSeconds)
{
    const auto when = m_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(std::max(0.0, filmSeconds)));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, when, [this] { return m_stop; });
    return !m_stop;
}

void CStreamPump::Main()
{
    CMediaReader& reader = *m_parts.reader;
    CVideoRenderer* renderer =
        m_parts.renderer && m_parts.renderer->IsConnected() ? m_parts.renderer : nullptr;
    CSoundOutput* sound = m_parts.sound;
    std::deque<std::unique_ptr<CVideoFrame>> pictures;
    bool ended = false;
    double lastEnd = 0.0;
    unsigned shown = 0;
    unsigned notShown = 0;

    auto soundWanted = [&] {
        return sound && sound->QueuedSeconds() < kSoundLeadSeconds &&
               sound->QueuedBuffers() < kMaxSoundBuffers;
    };
    auto readMore = [&]
    {
        if (ended || pictures.size() >= kMaxPicturesAhead)
            return false;
        if (sound && sound->QueuedBuffers() >= kMaxSoundBuffers)
            return false;
        return soundWanted() || (renderer && pictures.size() < kPicturesAhead);
    };

    if (renderer)
        renderer->BeginStreaming();
    bool stopped = false;
    while (!stopped)
    {
        while (readMore())
        {
            switch (reader.Next())
            {
            case CMediaReader::EItem::Video:
                if (renderer)
                    pictures.push_back(reader.TakeVideo());
                break;
            case CMediaReader::EItem::Audio:
                if (sound)
                    sound->Submit(reader.Audio().data(),
                                  reader.Audio().size() / static_cast<size_t>(reader.Info().channels));
                break;
            case CMediaReader::EItem::End:
                ended = true;
                if (sound)
                    sound->Flush();
                break;
            }
        }
        // Every picture that is due, in order.
        while (!pictures.empty() && pictures.front()->StartSeconds() <= Clock())
        {
            (renderer->Present(*pictures.front()) ? shown : notShown) += 1;
            lastEnd = pictures.front()->EndSeconds();
            pictures.pop_front();
        }
        if (ended && pictures.empty())
            break;
        double next = Clock() + kPollSeconds;
        if (!pictures.empty() && !soundWanted())
            next = std::min(pictures.front()->StartSeconds(), next + 1.0);
        stopped = !WaitUntil(next);
    }
    // The end: the last picture's time runs out and the sound plays out.
    if (!stopped)
    {
        const double soundEnd = Clock() + (sound ? sound->QueuedSeconds() : 0.0);
        stopped = !WaitUntil(lastEnd);
        const double deadline = soundEnd + kDrainSlackSeconds;
        while (!stopped && sound && sound->QueuedSeconds() > 0.0 && Clock() < deadline)
            stopped = !WaitUntil(Clock() + kPollSeconds);
    }
    if (renderer)
        renderer->EndStreaming();
    if (reader.DecodeErrors() > 0)
        LogPrintf(LogLevel::Warning, "Video: %u damaged packets were skipped", reader.DecodeErrors());
    if (notShown > 0)
        LogPrintf(LogLevel::Info, "Video: %u of %u pictures were not shown (no surface)", notShown,
                  shown + notShown);
    if (!stopped && m_parts.completed)
        m_parts.completed();
}

} // namespace dshow
