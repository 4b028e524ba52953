// The filter graph with the renderless renderer on a headless device, in
// real time: every picture of a film reaches the allocator's surface in
// order, at its time, as the decoder itself makes it; the end is reported;
// files that cannot be played fail at RenderFile; damaged and cut films
// play what they hold; Stop ends the streaming thread; withdrawn surfaces
// pause the pictures without stopping the film.
#include "dshow_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

using dshowtest::SGraph;
using dshowtest::Wide;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Decoding and conversion round differently by a little; a wrong or
// shifted picture is off by tens.
constexpr double kSamePicture = 1.5;

filmgen::SFilm ShortFilm(int frames)
{
    filmgen::SFilm film;
    film.width = kWidth;
    film.height = kHeight;
    film.frames = frames;
    return film;
}

class GraphTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_NE(m_device.device, nullptr); }

    void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

    dshowtest::SComScope m_com;
    CCheckedDevice m_device{kWidth, kHeight, videotest::kDeviceFlags};
};

TEST_F(GraphTest, EveryPictureIsPresentedInOrderAtItsTime)
{
    const std::string path = dshowtest::MakeFilm("plain.avi", ShortFilm(30));
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference(path, reference));
    ASSERT_EQ(reference.pictures.size(), 30u);

    SGraph g(m_device.device);
    ASSERT_EQ(g.graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    EXPECT_EQ(g.allocator->initialized, 1);
    EXPECT_EQ(g.allocator->userId, 0xCAFEF00Du);
    EXPECT_EQ(g.allocator->allocation.dwWidth, static_cast<DWORD>(kWidth));
    EXPECT_EQ(g.allocator->allocation.dwHeight, static_cast<DWORD>(kHeight));
    EXPECT_EQ(g.allocator->allocation.Format, D3DFMT_X8R8G8B8);
    const double run = g.allocator->Elapsed();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(dshowtest::WaitForCompletion(g.events, 10.0));
    const double played = g.allocator->Elapsed() - run;

    const auto presented = g.allocator->Presented();
    ASSERT_EQ(presented.size(), reference.pictures.size());
    for (size_t i = 0; i < presented.size(); ++i)
    {
        EXPECT_LT(videotest::MeanDifference(presented[i].picture, reference.pictures[i]), kSamePicture)
            << "picture " << i;
        if (i > 0)
        {
            EXPECT_GT(videotest::MeanDifference(presented[i].picture, presented[i - 1].picture), 5.0)
                << "the picture did not change at " << i;
        }
        EXPECT_EQ(presented[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << "picture " << i;
        // At 25 a second from Run; a loaded machine may show one late, never
        // early.
        EXPECT_GE(presented[i].wallSeconds - run, 0.04 * static_cast<double>(i) - 0.005) << "picture " << i;
    }
    // The end comes after the last picture has had its 40 ms.
    EXPECT_GE(played, 1.2);
    EXPECT_LT(played, 4.0);
    EXPECT_EQ(g.allocator->started, 1);
    EXPECT_EQ(g.allocator->stopped, 1);
    EXPECT_FALSE(g.allocator->calledOnCallerThread) << "a streaming call came on the caller's thread";
    // One completion only.
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // The renderer gives its surfaces back when the graph goes.
    g.Release();
}

TEST_F(GraphTest, FilesThatCannotBePlayedFailAtRenderFile)
{
    const std::string good = dshowtest::MakeFilm("good.avi", ShortFilm(10));
    const std::vector<uint8_t> bytes = filmgen::ReadFile(good);
    ASSERT_GT(bytes.size(), 4096u);
    std::vector<uint8_t> junk(4096);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(i * 7919u >> 3);
    filmgen::WriteFile("films/empty.avi", {});
    filmgen::WriteFile("films/junk.avi", junk);
    filmgen::WriteFile("films/header.avi", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    std::filesystem::create_directories("films/folder.avi");

    const struct
    {
        const wchar_t* file;
        HRESULT expected;
    } cases[] = {
        {L"films/missing.avi", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {L"../outside.avi", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {L"films/folder.avi", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {L"films/empty.avi", VFW_E_UNKNOWN_FILE_TYPE},
        {L"films/junk.avi", VFW_E_UNKNOWN_FILE_TYPE},
        {L"films/header.avi", E_FAIL}, // any failure: the container is cut inside its header
    };
    for (const auto& c : cases)
    {
        SGraph g(m_device.device);
        const HRESULT hr = g.graph->RenderFile(c.file, nullptr);
        if (c.expected == E_FAIL)
        {
            EXPECT_TRUE(FAILED(hr)) << c.file;
        }
        else
        {
            EXPECT_EQ(hr, c.expected) << c.file;
        }
        EXPECT_EQ(g.allocator->initialized, 0) << c.file;
        // A graph with nothing in it completes at once when run.
        EXPECT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(dshowtest::WaitForCompletion(g.events, 1.0)) << c.file;
        EXPECT_EQ(g.allocator->PresentedCount(), 0u);
    }
    SGraph g(m_device.device);
    EXPECT_EQ(g.graph->RenderFile(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(g.graph->RenderFile(Wide(good).c_str(), L"list"), E_INVALIDARG);
}

TEST_F(GraphTest, CutAndDamagedFilmsPlayWhatTheyHoldAndComplete)
{
    const std::string path = dshowtest::MakeFilm("whole.avi", ShortFilm(25));
    const std::vector<uint8_t> bytes = filmgen::ReadFile(path);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    std::vector<uint8_t> damaged = bytes;
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 1500; ++i)
        damaged[i] = static_cast<uint8_t>(i * 131u);
    filmgen::WriteFile("films/cut.avi", cut);
    filmgen::WriteFile("films/damaged.avi", damaged);
    for (const char* name : {"films/cut.avi", "films/damaged.avi"})
    {
        SGraph g(m_device.device);
        ASSERT_TRUE(SUCCEEDED(g.graph->RenderFile(Wide(name).c_str(), nullptr))) << name;
        ASSERT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(dshowtest::WaitForCompletion(g.events, 6.0)) << name;
        const size_t shown = g.allocator->PresentedCount();
        EXPECT_GE(shown, 5u) << name;
        EXPECT_LE(shown, 25u) << name;
    }
}

TEST_F(GraphTest, StopEndsTheStreamingThreadAndRunPlaysAgainFromTheStart)
{
    const std::string path = dshowtest::MakeFilm("long.avi", ShortFilm(100));
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference(path, reference));
    SGraph g(m_device.device);
    ASSERT_EQ(g.graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    const size_t threads = videotest::ThreadCount();
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.control->Run(), S_OK); // running already: nothing changes
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g.allocator->PresentedCount() < 5 && std::chrono::steady_clock::now() < deadline)
        Sleep(0.005);
    ASSERT_GE(g.allocator->PresentedCount(), 5u);
    ASSERT_EQ(g.control->Stop(), S_OK);
    // The streaming thread has returned by now: it presents nothing more
    // and said so to the presenter.
    EXPECT_EQ(g.allocator->stopped, 1);
    EXPECT_TRUE(videotest::WaitForThreadCount(threads, 1.0));
    const size_t atStop = g.allocator->PresentedCount();
    EXPECT_LT(atStop, 40u);
    Sleep(0.2);
    EXPECT_EQ(g.allocator->PresentedCount(), atStop);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "a stopped film does not complete";
    EXPECT_EQ(g.control->Stop(), S_OK);

    // Again: the first picture is the film's first.
    ASSERT_EQ(g.control->Run(), S_OK);
    while (g.allocator->PresentedCount() < atStop + 2 &&
           std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5))
        Sleep(0.005);
    const auto presented = g.allocator->Presented();
    ASSERT_GE(presented.size(), atStop + 2);
    EXPECT_LT(videotest::MeanDifference(presented[atStop].picture, reference.pictures[0]), kSamePicture);
    EXPECT_LT(videotest::MeanDifference(presented[atStop + 1].picture, reference.pictures[1]), kSamePicture);
    // Released while running: the graph stops itself.
    g.Release();
    EXPECT_TRUE(videotest::WaitForThreadCount(threads, 1.0));
}

TEST_F(GraphTest, WithheldSurfacesPauseThePicturesWhileTheFilmKeepsItsClock)
{
    const std::string path = dshowtest::MakeFilm("pause.avi", ShortFilm(50));
    videotest::SReferenceFilm reference;
    ASSERT_TRUE(videotest::DecodeReference(path, reference));
    SGraph g(m_device.device);
    ASSERT_EQ(g.graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    Sleep(0.5);
    g.allocator->withholdSurfaces = true;
    const size_t before = g.allocator->PresentedCount();
    Sleep(0.6);
    EXPECT_LE(g.allocator->PresentedCount(), before + 1);
    g.allocator->withholdSurfaces = false;
    ASSERT_TRUE(dshowtest::WaitForCompletion(g.events, 6.0));
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The film kept its 2 s: the withheld pictures were not waited for.
    EXPECT_LT(played, 3.5);
    const auto presented = g.allocator->Presented();
    ASSERT_GT(presented.size(), before + 5);
    ASSERT_LT(presented.size(), 45u);
    // The first picture after the pause is one of the film's later ones.
    double difference = 0;
    const int resumed = videotest::ClosestPicture(reference, presented[before + 1].picture, &difference);
    EXPECT_LT(difference, kSamePicture);
    EXPECT_GE(resumed, static_cast<int>(before) + 10);
    EXPECT_LT(videotest::MeanDifference(presented.back().picture, reference.pictures.back()), kSamePicture);
}

TEST_F(GraphTest, StreamsWithoutAPlaceToGoAreLeftOut)
{
    filmgen::SFilm silent = ShortFilm(10);
    silent.toneHz = 0.0;
    const std::string withSound = dshowtest::MakeFilm("sound.avi", ShortFilm(10));
    const std::string withoutSound = dshowtest::MakeFilm("silent.avi", silent);
    {
        // No renderer in the graph: the sound alone plays.
        SGraph g(m_device.device, false);
        EXPECT_EQ(g.graph->RenderFile(Wide(withSound).c_str(), nullptr), VFW_S_PARTIAL_RENDER);
        ASSERT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(dshowtest::WaitForCompletion(g.events, 4.0));
    }
    {
        SGraph g(m_device.device, false);
        EXPECT_EQ(g.graph->RenderFile(Wide(withoutSound).c_str(), nullptr), VFW_E_CANNOT_RENDER);
    }
    {
        // A renderer that was never told renderless mode shows nothing.
        SGraph g(m_device.device);
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        IGraphBuilder* other = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&other)),
                  S_OK);
        EXPECT_EQ(other->AddFilter(filter, L"VMR9"), S_OK);
        EXPECT_EQ(other->RenderFile(Wide(withoutSound).c_str(), nullptr), VFW_E_CANNOT_RENDER);
        other->Release();
        filter->Release();
    }
}

} // namespace
