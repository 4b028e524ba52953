// Script parser throughput on a ~20 MB map (brush vertex arrays, triangle
// groups, entity blocks with key values and outputs) against parsing the
// same data written as JSON with nlohmann::json, both into its DOM and
// through its SAX interface (a handler that only counts what it is given,
// so the figure is the tokenizer's alone). Each reports bytes/s; then the
// script parse and each JSON parse run in alternating pairs from memory,
// and the median of the pairs' time ratios (JSON over script: how many
// times faster the script parser reads the same content) is printed.
// Goal: >= 3 against the SAX parser.
//
// BENCH_PARSE_SIDE=script|sax|dom [BENCH_PARSE_RUNS=N] parses the corpus N
// times from memory with one parser and nothing else, for a profiler.
#include "ScriptXP.h"
#include "paired_runs.h"
#include "script_schemas.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{

constexpr size_t kTargetBytes = 20u << 20;
constexpr int kPairs = 9;

struct Corpus
{
    std::string script;
    std::string json;
};

// Numbers as a map editor writes them: short decimals.
std::string Num(std::mt19937& rng, int range)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.3g", std::uniform_real_distribution<double>(-range, range)(rng));
    return b;
}

const Corpus& GetCorpus()
{
    static const Corpus corpus = []
    {
        Corpus c;
        std::mt19937 rng(12345);
        c.script.reserve(kTargetBytes + (1 << 20));
        c.json.reserve(kTargetBytes + (4 << 20));
        c.json += "{\"brushes\":[";
        int brush = 0;
        while (c.script.size() < kTargetBytes * 9 / 10)
        {
            if (brush++)
                c.json += ',';
            c.script += "brush\n{\n";
            c.json += "{\"vertices\":[";
            const int vertices = 24;
            for (int v = 0; v < vertices; ++v)
            {
                c.script += "\tvertices";
                c.json += v ? ",[" : "[";
                for (int k = 0; k < 13; ++k)
                {
                    const std::string n =
                        k < 3 ? Num(rng, 4096) : (k < 8 ? Num(rng, 1) : (k == 8 ? "-1" : "255"));
                    c.script += k == 0 ? "\t" : " ";
                    c.script += n;
                    if (k)
                        c.json += ',';
                    c.json += n;
                }
                c.script += '\n';
                c.json += ']';
            }
            c.json += "],\"triangles\":[";
            for (int t = 0; t < 2; ++t)
            {
                c.script += "\ttriangles\n\t{\n\t\tmaterial\t\"dev/floor_" + std::to_string(t) + "\"\n";
                c.json += std::string(t ? "," : "") + "{\"material\":\"dev/floor_" + std::to_string(t) +
                          "\",\"indices\":[";
                for (int i = 0; i < 6; ++i)
                {
                    const std::string a = std::to_string(i), b2 = std::to_string(i + 1),
                                      d = std::to_string(i + 2);
                    c.script += "\t\tindices\t" + a + " " + b2 + " " + d + "\n";
                    c.json += std::string(i ? "," : "") + "[" + a + "," + b2 + "," + d + "]";
                }
                c.script += "\t}\n";
                c.json += "]}";
            }
            c.script += "}\n";
            c.json += "]}";
        }
        c.json += "],\"entities\":[";
        int entity = 0;
        while (c.script.size() < kTargetBytes)
        {
            const std::string id = std::to_string(entity);
            const std::string origin = Num(rng, 4096) + " " + Num(rng, 4096) + " " + Num(rng, 4096);
            if (entity++)
                c.json += ',';
            c.script += "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp" + id + "\n\tkeyvalues\torigin\t\"" +
                        origin + "\"\n\tkeyvalues\tlight_color\t\"255 255 230\"\n\toutput\n\t{\n\t\tlamp" +
                        id + "\tOnCreate\tTurnOff\t2.5\t\"\"\n\t}\n}\n";
            c.json += "{\"class\":\"light\",\"keyvalues\":[[\"name\",\"lamp" + id + "\"],[\"origin\",\"" +
                      origin + "\"],[\"light_color\",\"255 255 230\"]],\"outputs\":[[\"lamp" + id +
                      "\",\"OnCreate\",\"TurnOff\",2.5,\"\"]]}";
        }
        c.json += "]}";
        return c;
    }();
    return corpus;
}

const char* ScriptPath()
{
    static const char* path = []
    {
        const std::string& text = GetCorpus().script;
        FILE* f = std::fopen("bench_map.mapa", "wb");
        if (f)
        {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return "bench_map.mapa";
    }();
    return path;
}

void BM_ScriptParseFile(benchmark::State& state)
{
    const char* path = ScriptPath();
    int brushes = 0;
    for (auto _ : state)
    {
        MapScript map;
        CScriptXP s;
        map.registerWith(s);
        if (s.Parse(path) != 0)
            state.SkipWithError("parse failed");
        brushes = map.brushes.count;
        map.release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(GetCorpus().script.size()));
    state.counters["brushes"] = brushes;
    state.counters["MB"] = static_cast<double>(GetCorpus().script.size()) / 1e6;
}
BENCHMARK(BM_ScriptParseFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScriptParseMemory(benchmark::State& state)
{
    const std::string& text = GetCorpus().script;
    for (auto _ : state)
    {
        MapScript map;
        CScriptXP s;
        map.registerWith(s);
        if (s.ParseText(text.data(), text.size(), "memory") != 0)
            state.SkipWithError("parse failed");
        map.release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScriptParseMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonParse(benchmark::State& state)
{
    const std::string& text = GetCorpus().json;
    size_t brushes = 0;
    for (auto _ : state)
    {
        nlohmann::json j = nlohmann::json::parse(text);
        brushes = j["brushes"].size();
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["brushes"] = static_cast<double>(brushes);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts the events of a SAX parse; the sum keeps the numbers alive.
class CCountingSax final : public nlohmann::json::json_sax_t
{
  public:
    size_t events = 0;
    double sum = 0;
    bool null() override { return ++events != 0; }
    bool boolean(bool) override { return ++events != 0; }
    bool number_integer(number_integer_t v) override { return Number(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Number(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Number(v); }
    bool string(string_t&) override { return ++events != 0; }
    bool binary(binary_t&) override { return ++events != 0; }
    bool start_object(size_t) override { return ++events != 0; }
    bool key(string_t&) override { return ++events != 0; }
    bool end_object() override { return ++events != 0; }
    bool start_array(size_t) override { return ++events != 0; }
    bool end_array() override { return ++events != 0; }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

  private:
    bool Number(double v)
    {
        sum += v;
        return ++events != 0;
    }
};

bool JsonSax(const std::string& text)
{
    CCountingSax sax;
    const bool ok = nlohmann::json::sax_parse(text, &sax);
    benchmark::DoNotOptimize(sax.sum);
    return ok && sax.events > 0;
}

void BM_JsonSaxParse(benchmark::State& state)
{
    const std::string& text = GetCorpus().json;
    for (auto _ : state)
        if (!JsonSax(text))
            state.SkipWithError("SAX parse failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonSaxParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// One parse of each, timed (0: it failed).
double ScriptSample()
{
    const std::string& text = GetCorpus().script;
    const double start = bench::WallSeconds();
    MapScript map;
    CScriptXP s;
    map.registerWith(s);
    const bool ok = s.ParseText(text.data(), text.size(), "memory") == 0;
    map.release();
    return ok ? bench::WallSeconds() - start : 0;
}

double SaxSample()
{
    const double start = bench::WallSeconds();
    return JsonSax(GetCorpus().json) ? bench::WallSeconds() - start : 0;
}

double DomSample()
{
    const double start = bench::WallSeconds();
    nlohmann::json j = nlohmann::json::parse(GetCorpus().json);
    const bool ok = j["brushes"].size() > 0;
    j = nlohmann::json();
    return ok ? bench::WallSeconds() - start : 0;
}

bench::SPairedResult g_sax, g_dom;

void BM_PairedAgainstJson(benchmark::State& state)
{
    for (auto _ : state)
    {
        g_sax = bench::RunPaired(kPairs, SaxSample, ScriptSample);
        g_dom = bench::RunPaired(kPairs, DomSample, ScriptSample);
        state.SetIterationTime(g_sax.MedianBaseline());
    }
    state.counters["median ratio SAX/script"] = g_sax.MedianRatio();
    state.counters["median ratio DOM/script"] = g_dom.MedianRatio();
}
BENCHMARK(BM_PairedAgainstJson)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (const char* side = std::getenv("BENCH_PARSE_SIDE"))
    {
        const char* runs = std::getenv("BENCH_PARSE_RUNS");
        const int n = runs ? std::atoi(runs) : 1;
        double (*sample)() = std::strcmp(side, "sax") == 0   ? SaxSample
                             : std::strcmp(side, "dom") == 0 ? DomSample
                                                             : ScriptSample;
        GetCorpus();
        double seconds = 0;
        for (int i = 0; i < n; ++i)
            seconds += sample();
        std::printf("%s: %d parses in %.3f s\n", side, n, seconds);
        return seconds > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_sax.Valid())
    {
        bench::PrintPaired("20 MB map, JSON SAX time over script parse time", "JSON SAX", "script", g_sax,
                           1000.0, "ms", ">= 3");
        bench::PrintPaired("20 MB map, JSON DOM time over script parse time", "JSON DOM", "script", g_dom,
                           1000.0, "ms", "none");
    }
    return 0;
}
