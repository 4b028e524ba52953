// Paired, alternating runs of two sides of a comparison in one process.
//
// The machine a benchmark runs on may be shared, so the load changes from
// one second to the next. Each pair runs the two sides back to back (their
// order alternating from pair to pair, so that neither always runs on a
// warmer or colder machine) and yields one ratio; the figure to compare is
// the median of those ratios, which a burst of load on one pair cannot
// move. The medians of each side's own times are printed beside it.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench
{
// The calling thread's CPU time in seconds (a GL driver's own threads and
// time spent waiting are not counted).
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall-clock seconds (for work that runs on the calling thread only).
inline double WallSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct SPairedResult
{
    std::vector<double> subject;  // seconds of each sample of the side measured
    std::vector<double> baseline; // seconds of each sample of the side compared against
    std::vector<double> ratios;   // subject / baseline of each pair

    double MedianRatio() const { return Median(ratios); }
    double MedianSubject() const { return Median(subject); }
    double MedianBaseline() const { return Median(baseline); }
    bool Valid() const { return !ratios.empty(); }
};

// Runs pairs of samples; each callable runs one sample and returns its
// seconds (0 or less: the side failed, and the runs stop).
template <typename TSubject, typename TBaseline>
SPairedResult RunPaired(int pairs, TSubject&& subject, TBaseline&& baseline)
{
    SPairedResult result;
    for (int i = 0; i < pairs; ++i)
    {
        double s = 0, b = 0;
        if (i % 2 == 0)
        {
            s = subject();
            b = s > 0 ? baseline() : 0;
        }
        else
        {
            b = baseline();
            s = b > 0 ? subject() : 0;
        }
        if (s <= 0 || b <= 0)
            break;
        result.subject.push_back(s);
        result.baseline.push_back(b);
        result.ratios.push_back(s / b);
    }
    return result;
}

// The pairs as the one iteration of a Google Benchmark: its time is the
// sum of the two sides' median samples, and counters give each side's
// median sample times scale and the median ratio. result keeps the runs
// for the line printed at the end.
template <typename TSubject, typename TBaseline>
void RunPairedIteration(benchmark::State& state, int pairs, TSubject&& subject, TBaseline&& baseline,
                        SPairedResult& result, const char* subjectCounter, const char* baselineCounter,
                        double scale)
{
    for (auto _ : state)
    {
        result = RunPaired(pairs, subject, baseline);
        if (!result.Valid())
        {
            state.SkipWithError("a side failed");
            return;
        }
        state.SetIterationTime(result.MedianSubject() + result.MedianBaseline());
    }
    state.counters[subjectCounter] = result.MedianSubject() * scale;
    state.counters[baselineCounter] = result.MedianBaseline() * scale;
    state.counters["median paired ratio"] = result.MedianRatio();
}

// One line: what was compared, each side's median sample, the median
// paired ratio and the goal it is held against.
inline void PrintPaired(const char* what, const char* subjectName, const char* baselineName,
                        const SPairedResult& r, double scale, const char* unit, const char* goal)
{
    if (!r.Valid())
    {
        std::printf("%s: no pairs ran\n", what);
        return;
    }
    std::printf("%s: %s %.3f %s, %s %.3f %s (medians); median of %zu paired ratios %.3f (min %.3f, max "
                "%.3f; goal %s)\n",
                what, subjectName, r.MedianSubject() * scale, unit, baselineName, r.MedianBaseline() * scale,
                unit, r.ratios.size(), r.MedianRatio(), *std::min_element(r.ratios.begin(), r.ratios.end()),
                *std::max_element(r.ratios.begin(), r.ratios.end()), goal);
    std::fflush(stdout);
}
} // namespace bench
