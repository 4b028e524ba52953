// Script parser throughput on a ~20 MB map (brush vertex arrays, triangle
// groups, entity blocks with key values and outputs) against parsing the
// same data written as JSON with nlohmann::json. Both report bytes/s.
#include "ScriptXP.h"
#include "script_schemas.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace
{

constexpr size_t kTargetBytes = 20u << 20;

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

} // namespace

BENCHMARK_MAIN();
