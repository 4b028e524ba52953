// The engine's video slots on a headless multithreaded device, in real
// time, with the video layer: the game's sample film plays into the
// texture to its end, picture after picture as the decoder makes them;
// films that cannot be played are reported as not playing; handles name
// their own video; stopping, a device reset and the engine's release in
// the middle of a film are clean.
#include "TextureRenderer.h"
#include "checked_device.h"
#include "engine.h"
#include "filmgen.h"
#include "gamepath.h"
#include "objbase.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{

namespace fs = std::filesystem;

constexpr double kSamePicture = 1.5;
const wchar_t* const kSampleFilm = L"engine/video/intro.avi";

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class VideoPlayback : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The scratch folder is the game root: the sample film as the build
        // laid it out, and the tests' own films.
        const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
        ASSERT_NE(root, nullptr);
        fs::create_directories("engine/video");
        fs::copy_file(fs::path(root) / "engine/video/intro.avi", "engine/video/intro.avi",
                      fs::copy_options::overwrite_existing);
        filmgen::SFilm film;
        film.frames = 50;
        ASSERT_TRUE(filmgen::WriteFilm("engine/video/short.avi", film));
        filmgen::WriteFile("engine/video/junk.avi", std::vector<uint8_t>(3000, 0x5A));
    }

    void SetUp() override
    {
        SetGameRootA(fs::current_path().string().c_str());
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_NE(m_device.device, nullptr);
        m_threads = videotest::ThreadCount();
        m_engine = static_cast<CEngine*>(CreateEngine());
        ASSERT_NE(m_engine, nullptr);
        m_engine->Init(m_device.device, nullptr, kWidth, kHeight, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0,
                       false, false, 0, nullptr, nullptr, L"tavmor.dll");
    }

    void TearDown() override
    {
        if (m_engine)
            m_engine->Release();
        CoUninitialize();
    }

    // The texture's pixels now, read under the presenter's lock as a host
    // drawing with it would.
    videotest::Picture LatestFrame(int handle)
    {
        TextureRenderer* renderer = m_engine->GetVideos().GetRenderer(handle);
        if (!renderer)
            return {};
        EnterCriticalSection(renderer->GetCriticalSection());
        IDirect3DTexture9* texture = nullptr;
        renderer->GetLatestFrame(&texture);
        videotest::Picture pixels = ReadTextureLevel(m_device.device, texture);
        if (texture)
            texture->Release();
        LeaveCriticalSection(renderer->GetCriticalSection());
        return pixels;
    }

    // Polls the film as a host does until it is finished (or the time is
    // up); true when it finished.
    bool PlayOut(int handle, double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!m_engine->IsVideoFinished(handle) && Seconds(start) < seconds)
        {
            m_engine->UpdateVideo(handle);
            Sleep(0.01);
        }
        return m_engine->IsVideoFinished(handle);
    }

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;
    CCheckedDevice m_device{kWidth, kHeight, videotest::kDeviceFlags};
    CEngine* m_engine = nullptr;
    size_t m_threads = 0;
};

TEST_F(VideoPlayback, SampleFilmPlaysIntoTheTextureToItsEnd)
{
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference("engine/video/intro.avi", reference));
    ASSERT_EQ(reference.pictures.size(), 75u);

    const auto start = std::chrono::steady_clock::now();
    int handle = m_engine->PlayVideo(kSampleFilm);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(m_engine->IsVideoPlaying(handle));
    EXPECT_FALSE(m_engine->IsVideoFinished(handle));
    const TextureRenderer* renderer = m_engine->GetVideos().GetRenderer(handle);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetFrameWidth(), static_cast<unsigned>(reference.width));
    EXPECT_EQ(renderer->GetFrameHeight(), static_cast<unsigned>(reference.height));
    EXPECT_EQ(renderer->GetFrameFormat(), D3DFMT_X8R8G8B8);

    // Sample the texture while the film runs: every sample is the decoder's
    // picture of the number it shows, and the numbers follow the film.
    std::vector<int> seen;
    double worst = 0.0;
    while (!m_engine->IsVideoFinished(handle) && Seconds(start) < 10.0)
    {
        m_engine->UpdateVideo(handle);
        const videotest::Picture pixels = LatestFrame(handle);
        // Before the first picture the texture is still empty.
        const int index = videotest::PictureNumber(pixels, reference.width, reference.height);
        if (index >= 0 && index < 75 && (seen.empty() || seen.back() != index))
        {
            worst = std::max(worst, videotest::MeanDifference(pixels, reference.pictures[index]));
            seen.push_back(index);
        }
        Sleep(0.015);
    }
    const double played = Seconds(start);
    ASSERT_TRUE(m_engine->IsVideoFinished(handle));
    EXPECT_GE(played, 2.9);
    EXPECT_LT(played, 8.0);
    EXPECT_LT(worst, kSamePicture);
    EXPECT_GE(seen.size(), 15u) << "the texture did not follow the film";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // At the end the texture keeps the last picture.
    double difference = 0.0;
    EXPECT_EQ(videotest::ClosestPicture(reference, LatestFrame(handle), &difference), 74);
    EXPECT_LT(difference, kSamePicture);

    // Finished and still playing until stopped; another update changes
    // nothing.
    m_engine->UpdateVideo(handle);
    EXPECT_TRUE(m_engine->IsVideoFinished(handle));
    EXPECT_TRUE(m_engine->IsVideoPlaying(handle));
    const int stopped = handle;
    m_engine->StopVideo(&handle);
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(m_engine->IsVideoPlaying(stopped));
    EXPECT_TRUE(m_engine->IsVideoFinished(stopped));
    EXPECT_EQ(m_engine->GetVideos().Count(), 0u);
    m_engine->StopVideo(&handle); // finds nothing
    m_engine->StopVideo(nullptr);
    EXPECT_TRUE(videotest::WaitForThreadCount(m_threads, 1.0));
}

// Regression: a file the graph could not render was still run and
// reported as playing (and never finished).
TEST_F(VideoPlayback, FilesThatCannotBePlayedAreNotPlaying)
{
    for (const wchar_t* file :
         {L"engine/video/missing.avi", L"engine/video/junk.avi", L"../outside.avi", L""})
    {
        int handle = m_engine->PlayVideo(file);
        EXPECT_NE(handle, 0) << file;
        EXPECT_FALSE(m_engine->IsVideoPlaying(handle)) << file;
        EXPECT_TRUE(m_engine->IsVideoFinished(handle)) << file;
        m_engine->UpdateVideo(handle);
        m_engine->StopVideo(&handle);
        EXPECT_EQ(handle, 0);
    }
    EXPECT_EQ(m_engine->GetVideos().Count(), 0u);
    // Unknown handles: finished and not playing.
    EXPECT_TRUE(m_engine->IsVideoFinished(12345));
    EXPECT_FALSE(m_engine->IsVideoPlaying(12345));
}

// Regression: the handle was the allocator's address cut to an int, which
// on a 64-bit process need not find its record again.
TEST_F(VideoPlayback, HandlesNameTheirOwnVideo)
{
    int bad = m_engine->PlayVideo(L"engine/video/missing.avi");
    int good = m_engine->PlayVideo(L"engine/video/short.avi");
    int other = m_engine->PlayVideo(L"engine/video/junk.avi");
    EXPECT_NE(bad, 0);
    EXPECT_NE(good, 0);
    EXPECT_NE(other, 0);
    EXPECT_NE(bad, good);
    EXPECT_NE(good, other);
    EXPECT_NE(bad, other);
    EXPECT_TRUE(m_engine->IsVideoPlaying(good));
    EXPECT_FALSE(m_engine->IsVideoPlaying(bad));
    m_engine->StopVideo(&bad);
    EXPECT_TRUE(m_engine->IsVideoPlaying(good));
    EXPECT_FALSE(m_engine->IsVideoPlaying(other));
    EXPECT_TRUE(PlayOut(good, 8.0));
    EXPECT_TRUE(m_engine->IsVideoFinished(other));
    EXPECT_EQ(m_engine->GetVideos().Count(), 2u);
}

TEST_F(VideoPlayback, StoppingMidFilmEndsItsThreads)
{
    int handle = m_engine->PlayVideo(kSampleFilm);
    ASSERT_TRUE(m_engine->IsVideoPlaying(handle));
    Sleep(0.5);
    m_engine->UpdateVideo(handle);
    EXPECT_FALSE(m_engine->IsVideoFinished(handle));
    m_engine->StopVideo(&handle);
    EXPECT_EQ(handle, 0);
    // The streaming thread and the decoders' threads are gone.
    EXPECT_TRUE(videotest::WaitForThreadCount(m_threads, 1.0))
        << videotest::ThreadCount() << " threads, " << m_threads << " before";
}

TEST_F(VideoPlayback, DeviceResetMidFilmPausesThePictureAndTheFilmGoesOn)
{
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference("engine/video/short.avi", reference));
    const auto start = std::chrono::steady_clock::now();
    int handle = m_engine->PlayVideo(L"engine/video/short.avi");
    ASSERT_TRUE(m_engine->IsVideoPlaying(handle));
    Sleep(0.5);
    // The host's reset: the engine lets go of its device resources, the
    // device is reset, the engine makes them again.
    m_engine->OnLostDevice();
    D3DPRESENT_PARAMETERS pp = m_device.params;
    ASSERT_EQ(m_device.device->Reset(&pp), D3D_OK) << "a video still held default-pool resources";
    Sleep(0.3);
    m_engine->OnResetDevice();
    EXPECT_TRUE(PlayOut(handle, 8.0));
    // The film kept its 2 s, and the texture made after the reset got the
    // last picture.
    EXPECT_LT(Seconds(start), 5.0);
    double difference = 0.0;
    EXPECT_EQ(videotest::ClosestPicture(reference, LatestFrame(handle), &difference), 49);
    EXPECT_LT(difference, kSamePicture);
}

// A map's spawn and unload make and release the map's device resources
// only: a film that plays across a game's start and end keeps its texture
// and plays on to its last picture.
TEST_F(VideoPlayback, FilmPlaysOnAcrossAMapLoadAndUnload)
{
    const char* root = std::getenv("ENGINE_TEST_GAME_ROOT");
    ASSERT_NE(root, nullptr);
    fs::create_directories("maps");
    fs::copy_file(fs::path(root) / "maps/test.mapa", "maps/test.mapa", fs::copy_options::overwrite_existing);
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference("engine/video/short.avi", reference));
    int handle = m_engine->PlayVideo(L"engine/video/short.avi");
    ASSERT_TRUE(m_engine->IsVideoPlaying(handle));
    m_engine->StartLocalGame("maps/test.mapa");
    ASSERT_EQ(m_engine->GetState(), EngineState::Running);
    m_engine->EndLocalGame();
    EXPECT_TRUE(PlayOut(handle, 8.0));
    double difference = 0.0;
    EXPECT_EQ(videotest::ClosestPicture(reference, LatestFrame(handle), &difference), 49);
    EXPECT_LT(difference, kSamePicture);
}

// Regression: videos never stopped stayed in the list when the engine
// went, with their streaming threads calling into it.
TEST_F(VideoPlayback, EngineReleaseEndsEveryFilm)
{
    m_engine->PlayVideo(kSampleFilm);
    m_engine->PlayVideo(L"engine/video/short.avi");
    Sleep(0.3);
    m_engine->Release();
    m_engine = nullptr;
    EXPECT_TRUE(videotest::WaitForThreadCount(m_threads, 1.0));
}

// Regression: a film larger than the back buffer it is drawn into never
// reached the texture (the copy asked for more than the surface holds).
TEST(VideoPlaybackSmallScreen, FilmLargerThanTheBackBufferStillFillsTheTexture)
{
    SetGameRootA(fs::current_path().string().c_str());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    filmgen::SFilm film;
    film.frames = 25;
    ASSERT_TRUE(filmgen::WriteFilm("large.avi", film));
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference("large.avi", reference));
    CCheckedDevice device(film.width / 2, film.height / 2, videotest::kDeviceFlags);
    ASSERT_NE(device.device, nullptr);
    auto* engine = static_cast<CEngine*>(CreateEngine());
    engine->Init(device.device, nullptr, film.width / 2, film.height / 2, false, D3DFMT_A8R8G8B8,
                 D3DFMT_D24S8, 0, false, false, 0, nullptr, nullptr, L"tavmor.dll");
    int handle = engine->PlayVideo(L"large.avi");
    const auto start = std::chrono::steady_clock::now();
    while (!engine->IsVideoFinished(handle) && Seconds(start) < 8.0)
    {
        engine->UpdateVideo(handle);
        Sleep(0.01);
    }
    EXPECT_TRUE(engine->IsVideoFinished(handle));
    TextureRenderer* renderer = engine->GetVideos().GetRenderer(handle);
    ASSERT_NE(renderer, nullptr);
    IDirect3DTexture9* texture = nullptr;
    renderer->GetLatestFrame(&texture);
    const videotest::Picture pixels = ReadTextureLevel(device.device, texture);
    if (texture)
        texture->Release();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(film.width) * film.height);
    // Halved into the back buffer and doubled back into the texture: not
    // the decoder's picture to the bit, but plainly the last one.
    double difference = 0.0;
    EXPECT_EQ(videotest::ClosestPicture(reference, pixels, &difference), 24);
    EXPECT_LT(difference, 20.0);
    engine->Release();
    CoUninitialize();
}

} // namespace
