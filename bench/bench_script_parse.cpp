// Script parser throughput on a ~20 MB map (brush vertex arrays, triangle
// groups, entity blocks with key values and outputs) against parsing the
// same data written as JSON with nlohmann::json: into its DOM, and through
// its SAX interface twice: with a handler that only counts what it is given
// (the figure is the JSON tokenizer's alone, less work than the script
// parser does), and with one that fills the same records as the script
// parser (the same stores, one allocation per array: comparable work).
// Each reports bytes/s; then the script parse and each JSON parse run in
// alternating pairs from memory, and the median of the pairs' time ratios
// (JSON over script: how many times faster the script parser reads the same
// content) is printed. Goal: >= 3 against the SAX parser.
#include "ScriptXP.h"
#include "paired_runs.h"
#include "script_schemas.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>

namespace
{

// This is 20 MiB, or 20,971,520 bytes, and it bounds the script text only. The JSON text grows in
// the same loops and ends at whatever size the same content takes there.
constexpr size_t kTargetBytes = 20u << 20;
// An odd count leaves one middle pair for the median.
constexpr int kPairs = 9;

struct Corpus
{
    std::string script;
    std::string json;
};

// Numbers as a map editor writes them: short decimals.
std::string Num(std::mt19937& rng, int range)
{
    // Three significant digits, so magnitudes from about 1000 up come out with an exponent:
    // -2718.3 becomes "-2.72e+03". That is also a valid JSON number, so the same text can go into
    // both corpora.
    char b[32];
    std::snprintf(b, sizeof b, "%.3g", std::uniform_real_distribution<double>(-range, range)(rng));
    return b;
}

// Built once, on the first call, and shared by reference afterwards. Both texts are written side
// by side from the same generated strings, so they hold the same content. The fixed seed makes the
// corpus repeat from run to run with a given standard library.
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
        // Brushes fill the script up to nine tenths of the target (18,874,368 bytes), and the
        // entity loop below fills the rest. The size is tested before a whole block is appended,
        // so each loop can overshoot by at most one block.
        while (c.script.size() < kTargetBytes * 9 / 10)
        {
            // The comma goes before each element but the first, because JSON allows none after the
            // last.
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
                    // Thirteen numbers per vertex: three within ±4096, five within ±1, then -1 and
                    // four times 255. CMapRecordsSax relies on this width when it turns floats
                    // into a vertex count, so a change here has to be made there too.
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
                // Six triples per group: 0 1 2, then 1 2 3, up to 5 6 7. In the script each is a
                // line of its own, in the JSON an inner array.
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
            // The id is taken before the counter moves, so the first entity is lamp0. The origin
            // is also composed once, so both texts get the same three numbers.
            const std::string id = std::to_string(entity);
            const std::string origin = Num(rng, 4096) + " " + Num(rng, 4096) + " " + Num(rng, 4096);
            if (entity++)
                c.json += ',';
            c.script += "entity\n{\n\tlight\n\tkeyvalues\tname\tlamp" + id + "\n\tkeyvalues\torigin\t\"" +
                        origin + "\"\n\tkeyvalues\tlight_color\t\"255 255 230\"\n\toutput\n\t{\n\t\tlamp" +
                        id + "\tOnCreate\tTurnOff\t2.5\t\"\"\n\t}\n}\n";
            // Key values and outputs are arrays rather than objects, so they keep their order, and
            // an output's fields are known by position. CMapRecordsSax depends on that order.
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
    // The file is written to the current directory on the first call only. Binary mode keeps the
    // newlines as they are, so its length equals the string's, which the byte rate is computed
    // from.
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
    // Fetched before the loop, so generating the corpus and writing the file stay out of the
    // timing.
    const char* path = ScriptPath();
    int brushes = 0;
    for (auto _ : state)
    {
        // A new record set and parser for each iteration, with the registration and the release
        // inside the timed region. The records have to be registered before the parse that fills
        // them.
        MapScript map;
        CScriptXP s;
        map.registerWith(s);
        if (s.Parse(path) != 0)
            state.SkipWithError("parse failed");
        // The count has to be read before the release.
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
        // The same work as in BM_ScriptParseFile, but without the file access. This is the form
        // that the paired comparison times.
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
        // The DOM is local to the iteration, so destroying it is timed as well. Malformed text
        // makes parse throw here instead of returning an error.
        nlohmann::json j = nlohmann::json::parse(text);
        brushes = j["brushes"].size();
        benchmark::DoNotOptimize(j);
    }
    // The rate counts the JSON text's own bytes, and that text differs in length from the script.
    // The bytes/s of the two formats are therefore not a ratio for the same content; the paired
    // times are.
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
    // A handler that returns false stops the parse. The incremented counter is nonzero unless it
    // wraps, so this both counts the event and asks the parser to go on.
    bool null() override { return ++events != 0; }
    bool boolean(bool) override { return ++events != 0; }
    // The library picks the callback by the form of the number: -1 arrives here, 255 as unsigned
    // and 2.5 as a float. All three lead to Number, so the sum covers each of them.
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
    // Makes the sum observable, so the compiler cannot drop the conversions that feed it.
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

// Fills MapScript's records from the SAX events of the JSON map, as the
// script parser fills them from the script: records staged in reused
// buffers, each array allocated once when it ends, strings cut to their
// fields. Only the shapes the corpus writes are read; anything else is
// skipped.
class CMapRecordsSax final : public nlohmann::json::json_sax_t
{
  public:
    // Keeps a reference, so the map has to outlive the handler.
    explicit CMapRecordsSax(MapScript& map) : m_map(map) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t v) override { return Number(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return Number(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return Number(v); }
    bool binary(binary_t&) override { return true; }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

    bool key(string_t& k) override
    {
        static const std::pair<const char*, EKey> kKeys[] = {
            {"brushes", EKey::Brushes},     {"entities", EKey::Entities},   {"vertices", EKey::Vertices},
            {"triangles", EKey::Triangles}, {"material", EKey::Material},   {"indices", EKey::Indices},
            {"class", EKey::Class},         {"keyvalues", EKey::KeyValues}, {"outputs", EKey::Outputs}};
        // Holds the latest key only, and is not restored when a nested value ends. That is enough
        // because in JSON each member's value directly follows its own key. Unknown keys become
        // Other, which no context accepts.
        m_key = EKey::Other;
        for (const auto& [name, key] : kKeys)
            if (k == name)
                m_key = key;
        return true;
    }

    bool start_object(size_t) override
    {
        // Top() also gives Skip for an empty stack, so the root object has to be recognised by the
        // stack itself.
        const ECtx top = Top();
        ECtx next = ECtx::Skip;
        if (m_stack.empty())
            next = ECtx::Root;
        else if (top == ECtx::Brushes)
        {
            next = ECtx::Brush;
            // The record is staged empty when its object opens. The events inside then fill it
            // through back(), which stays the right one because brushes do not nest.
            m_brushes.push_back({});
        }
        else if (top == ECtx::Triangles)
        {
            next = ECtx::Triangle;
            m_triangles.push_back({});
        }
        else if (top == ECtx::Entities)
        {
            next = ECtx::Entity;
            m_entities.push_back({});
        }
        // Skipped objects are pushed too, so that each end event pops exactly the entry of its own
        // start. Whatever lies inside a skipped value is skipped in turn.
        m_stack.push_back(next);
        return true;
    }

    bool end_object() override
    {
        m_stack.pop_back();
        return true;
    }

    bool start_array(size_t) override
    {
        // Inside an object the latest key decides what the array is; inside vertices, indices,
        // keyvalues and outputs the parent alone decides, since their elements have no keys.
        const ECtx top = Top();
        ECtx next = ECtx::Skip;
        if (top == ECtx::Root && m_key == EKey::Brushes)
            next = ECtx::Brushes;
        else if (top == ECtx::Root && m_key == EKey::Entities)
            next = ECtx::Entities;
        else if (top == ECtx::Brush && m_key == EKey::Vertices)
            next = ECtx::Vertices;
        else if (top == ECtx::Brush && m_key == EKey::Triangles)
            next = ECtx::Triangles;
        else if (top == ECtx::Triangle && m_key == EKey::Indices)
            next = ECtx::Indices;
        else if (top == ECtx::Entity && m_key == EKey::KeyValues)
            next = ECtx::KeyValues;
        else if (top == ECtx::Entity && m_key == EKey::Outputs)
            next = ECtx::Outputs;
        else if (top == ECtx::Vertices)
            next = ECtx::Vertex;
        else if (top == ECtx::Indices)
            next = ECtx::Index;
        else if (top == ECtx::KeyValues)
        {
            next = ECtx::KeyValue;
            // Adds one zeroed record of 520 chars, a key field and a value field. The zeros matter
            // beyond termination: SameRecords compares the whole record, including the bytes after
            // each string.
            m_keyvalues.resize(m_keyvalues.size() + 2 * kField, '\0');
        }
        else if (top == ECtx::Outputs)
        {
            next = ECtx::Output;
            m_outputs.push_back({});
        }
        // One counter is enough although arrays nest: only KeyValue and Output use it, and in the
        // corpus neither holds another array.
        m_item = 0;
        m_stack.push_back(next);
        return true;
    }

    bool end_array() override
    {
        // Read before the pop, since it names the array that is ending. Inner arrays end first, so
        // a brush already points to its vertices and triangles when the brush list itself is
        // copied out. Vertex, Index, KeyValue and Output need no action: their contents stay
        // staged until the enclosing array ends.
        const ECtx top = Top();
        m_stack.pop_back();
        switch (top)
        {
        case ECtx::Brushes:
            m_map.brushes = Deliver(m_brushes, 1);
            break;
        case ECtx::Entities:
            m_map.entities = Deliver(m_entities, 1);
            break;
        case ECtx::Vertices:
            // A corpus brush stages 24 * 13 = 312 floats, which gives a count of 24.
            m_brushes.back().vertices = Deliver(m_vertices, 13);
            break;
        case ECtx::Triangles:
            m_brushes.back().triangles = Deliver(m_triangles, 1);
            break;
        case ECtx::Indices:
            m_triangles.back().indices = Deliver(m_indices, 3);
            break;
        case ECtx::KeyValues:
            // Staged as plain chars, 520 to a record: the three pairs of a corpus entity make 1560
            // chars and a count of 3.
            m_entities.back().keyvalues = Deliver(m_keyvalues, 2 * kField);
            break;
        case ECtx::Outputs:
            m_entities.back().outputs = Deliver(m_outputs, 1);
            break;
        default:
            break;
        }
        return true;
    }

    bool string(string_t& v) override
    {
        const ECtx top = Top();
        // A key value string goes into the last staged record: the first at its start, the second
        // 260 chars further on. A third or later one is ignored.
        if (top == ECtx::Triangle && m_key == EKey::Material)
            CopyField(m_triangles.back().material, v);
        else if (top == ECtx::Entity && m_key == EKey::Class)
            CopyField(m_entities.back().className, v);
        else if (top == ECtx::KeyValue && m_item < 2)
            CopyField(&m_keyvalues[m_keyvalues.size() - 2 * kField + kField * m_item++], v);
        else if (top == ECtx::Output)
        {
            MapOutputRecord& o = m_outputs.back();
            // Indexed by position in the output array. Position 3 is the delay, which arrives
            // through Number, so it has no text field here; the position still advances there, and
            // the parameter lands at 4.
            char* fields[] = {o.target, o.output, o.input, nullptr, o.parameter};
            if (m_item < 5 && fields[m_item])
                CopyField(fields[m_item], v);
            ++m_item;
        }
        return true;
    }

  private:
    // Size of a text field including its terminator, so 259 chars of text at most. Each
    // destination given to CopyField needs this much room, and the literal 520 in SameRecords is
    // twice this value.
    static constexpr size_t kField = 260;

    enum class EKey : uint8_t
    {
        Other,
        Brushes,
        Entities,
        Vertices,
        Triangles,
        Material,
        Indices,
        Class,
        KeyValues,
        Outputs,
    };
    // Where the parser currently stands. The plural names are arrays of records. Brush, Triangle
    // and Entity are objects, while Vertex, Index, KeyValue and Output are themselves arrays.
    enum class ECtx : uint8_t
    {
        Skip,
        Root,
        Brushes,
        Brush,
        Vertices,
        Vertex,
        Triangles,
        Triangle,
        Indices,
        Index,
        Entities,
        Entity,
        KeyValues,
        KeyValue,
        Outputs,
        Output,
    };

    ECtx Top() const { return m_stack.empty() ? ECtx::Skip : m_stack.back(); }

    bool Number(double v)
    {
        const ECtx top = Top();
        if (top == ECtx::Vertex)
            m_vertices.push_back(float(v));
        else if (top == ECtx::Index)
            m_indices.push_back(uint16_t(v));
        else if (top == ECtx::Output)
        {
            // Numbers at other positions are dropped but still counted, which keeps the later
            // fields in place.
            if (m_item == 3)
                m_outputs.back().delay = float(v);
            ++m_item;
        }
        return true;
    }

    static void CopyField(char* field, const std::string& v)
    {
        // Longer text is cut: of 300 chars, 259 are kept. Bytes after the terminator are left as
        // they were.
        const size_t n = std::min(v.size(), kField - 1);
        std::memcpy(field, v.data(), n);
        field[n] = '\0';
    }

    // One allocation holding the staged records; the staging is kept for the
    // next array of its kind.
    template <typename T> static buffer Deliver(std::vector<T>& staged, size_t perRecord)
    {
        // An empty array gives a null pointer and a count of 0, without an allocation.
        buffer out{nullptr, 0};
        if (!staged.empty())
        {
            const size_t bytes = staged.size() * sizeof(T);
            out.data = std::malloc(bytes);
            // A bytewise copy, so T has to be trivially copyable. Pointers to inner arrays move
            // into the new block with their records; the handler frees none of them, and its
            // callers end with map.release().
            std::memcpy(out.data, staged.data(), bytes);
            // Converts elements to records, rounding up so that an incomplete last record still
            // counts: 18 indices at 3 each give 6.
            out.count = int((staged.size() + perRecord - 1) / perRecord);
        }
        // Clearing keeps the capacity, so later arrays of this kind in the same parse seldom need
        // to grow it.
        staged.clear();
        return out;
    }

    MapScript& m_map;
    // One entry for each object or array now open, innermost last.
    std::vector<ECtx> m_stack;
    EKey m_key = EKey::Other;
    int m_item = 0; // position within the innermost array
    std::vector<MapBrushRecord> m_brushes;
    std::vector<float> m_vertices;
    std::vector<MapTriangleRecord> m_triangles;
    std::vector<uint16_t> m_indices;
    std::vector<MapEntityRecord> m_entities;
    std::vector<char> m_keyvalues;
    std::vector<MapOutputRecord> m_outputs;
};

bool JsonSaxRecords(const std::string& text, MapScript& map)
{
    // A new handler for each parse, so the staging buffers start empty and their growth is part of
    // the measured time.
    CMapRecordsSax sax(map);
    return nlohmann::json::sax_parse(text, &sax) && map.brushes.count > 0;
}

void BM_JsonSaxRecords(benchmark::State& state)
{
    const std::string& text = GetCorpus().json;
    for (auto _ : state)
    {
        MapScript map;
        if (!JsonSaxRecords(text, map))
            state.SkipWithError("SAX parse failed");
        map.release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonSaxRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides must deliver the same records, or the comparison is void.
bool SameRecords()
{
    const std::string& text = GetCorpus().script;
    MapScript a, b;
    CScriptXP s;
    a.registerWith(s);
    // The JSON side is parsed only if the script parse succeeded. Both maps are released below in
    // either case.
    bool same = s.ParseText(text.data(), text.size(), "memory") == 0 && JsonSaxRecords(GetCorpus().json, b);
    same = same && a.brushes.count == b.brushes.count && a.entities.count == b.entities.count;
    // The counts are compared before any element is read, so one index is valid on both sides. The
    // loops stop at the first difference.
    for (int i = 0; same && i < a.brushes.count; ++i)
    {
        const auto& x = static_cast<const MapBrushRecord*>(a.brushes.data)[i];
        const auto& y = static_cast<const MapBrushRecord*>(b.brushes.data)[i];
        // Vertices are compared by count only, whereas materials and indices are compared by
        // content.
        same = x.vertices.count == y.vertices.count && x.triangles.count == y.triangles.count;
        for (int k = 0; same && k < x.triangles.count; ++k)
        {
            const auto& t = static_cast<const MapTriangleRecord*>(x.triangles.data)[k];
            const auto& u = static_cast<const MapTriangleRecord*>(y.triangles.data)[k];
            same = t.indices.count == u.indices.count && std::strcmp(t.material, u.material) == 0 &&
                   std::memcmp(t.indices.data, u.indices.data, size_t(t.indices.count) * 6) == 0;
        }
    }
    for (int i = 0; same && i < a.entities.count; ++i)
    {
        const auto& x = static_cast<const MapEntityRecord*>(a.entities.data)[i];
        const auto& y = static_cast<const MapEntityRecord*>(b.entities.data)[i];
        // Key values are compared as raw 520-byte records and outputs as whole structs, so the
        // bytes behind each terminator have to agree too, not just the text.
        same = std::strcmp(x.className, y.className) == 0 && x.keyvalues.count == y.keyvalues.count &&
               x.outputs.count == y.outputs.count &&
               std::memcmp(x.keyvalues.data, y.keyvalues.data, size_t(x.keyvalues.count) * 520) == 0 &&
               std::memcmp(x.outputs.data, y.outputs.data,
                           size_t(x.outputs.count) * sizeof(MapOutputRecord)) == 0;
    }
    a.release();
    b.release();
    return same;
}

// One parse of each, timed (0: it failed).
double ScriptSample()
{
    const std::string& text = GetCorpus().script;
    // The clock starts once the corpus is at hand. It is read again in the return statement, after
    // the release, so freeing the records counts.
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
    // The corpus call falls inside the timing, but SameRecords has already built it by then, so it
    // only returns a reference.
    const double start = bench::WallSeconds();
    return JsonSax(GetCorpus().json) ? bench::WallSeconds() - start : 0;
}

double SaxRecordsSample()
{
    const double start = bench::WallSeconds();
    MapScript map;
    const bool ok = JsonSaxRecords(GetCorpus().json, map);
    map.release();
    return ok ? bench::WallSeconds() - start : 0;
}

double DomSample()
{
    const double start = bench::WallSeconds();
    nlohmann::json j = nlohmann::json::parse(GetCorpus().json);
    const bool ok = j["brushes"].size() > 0;
    // Destroys the DOM before the clock is read. Left to the end of the function, that work would
    // go untimed, while the script's release is timed.
    j = nlohmann::json();
    return ok ? bench::WallSeconds() - start : 0;
}

// Carries the results from the benchmark to main, which prints them after all benchmarks have run.
bench::SPairedResult g_sax, g_saxRecords, g_dom;

void BM_PairedAgainstJson(benchmark::State& state)
{
    if (!SameRecords())
    {
        state.SkipWithError("the script and JSON parses deliver different records");
        return;
    }
    for (auto _ : state)
    {
        // The JSON side comes first in each call, as the ratio is JSON time over script time. Each
        // comparison takes its own script samples, next to the JSON samples they are paired with.
        g_sax = bench::RunPaired(kPairs, SaxSample, ScriptSample);
        g_saxRecords = bench::RunPaired(kPairs, SaxRecordsSample, ScriptSample);
        g_dom = bench::RunPaired(kPairs, DomSample, ScriptSample);
        // Manual timing needs a time for the iteration. It is taken from the first comparison
        // alone, so the time shown for this benchmark does not cover the other two.
        state.SetIterationTime(g_sax.MedianBaseline());
    }
    state.counters["median ratio SAX/script"] = g_sax.MedianRatio();
    state.counters["median ratio SAX records/script"] = g_saxRecords.MedianRatio();
    state.counters["median ratio DOM/script"] = g_dom.MedianRatio();
}
BENCHMARK(BM_PairedAgainstJson)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv; anything left over ends the run here.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter or differing records can keep the comparison from running. Checking one
    // result covers all three, since they are set in the same iteration.
    if (g_sax.Valid())
    {
        // The samples are in seconds; 1000.0 turns them into the milliseconds named beside it.
        bench::PrintPaired("20 MB map, JSON SAX (counting events) time over script parse time", "JSON SAX",
                           "script", g_sax, 1000.0, "ms", ">= 3");
        bench::PrintPaired("20 MB map, JSON SAX (filling the same records) time over script parse time",
                           "JSON SAX", "script", g_saxRecords, 1000.0, "ms", ">= 3");
        bench::PrintPaired("20 MB map, JSON DOM time over script parse time", "JSON DOM", "script", g_dom,
                           1000.0, "ms", "none");
    }
    return 0;
}
