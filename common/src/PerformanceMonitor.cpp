/*
 * Times nested named scopes within a frame and formats the last finished frame as tab-separated
 * text. Start clears the running figures, Enter and Leave move along the stack m_Open, and Stop
 * publishes the totals that getContent reads. Scopes form a tree that persists from frame to
 * frame, so a name entered again under the same parent reuses its scope. Each scope is held by
 * unique_ptr, which keeps the pointers in the tree and the handles given out valid while m_Scopes
 * grows.
 */
#include "PerformanceMonitor.h"

#include <chrono>
#include <cstdio>
#include <cwchar>

struct CPerformanceMonitor::Scope
{
    wchar_t name[64];
    Scope* parent;
    std::vector<Scope*> children;
    double started; // clock start while running
    bool running;
    double accumulated; // seconds this frame
    int entries;        // entries this frame
    double lastTime;    // published at Stop
    int lastEntries;
    bool lastSeen; // entered or resumed in the last frame
};

namespace
{

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Appends printf-formatted text to a bounded wide buffer, cutting at the end.
class WideWriter
{
  public:
    WideWriter(wchar_t* out, size_t capacity) : m_out(out), m_capacity(capacity) { m_out[0] = L'\0'; }

    template <typename... Args> void put(const wchar_t* format, Args... args)
    {
        // One place is kept for the terminator, so the buffer is a valid string after each call.
        if (m_used + 1 >= m_capacity)
            return;
        wchar_t line[256];
        const int n = std::swprintf(line, sizeof line / sizeof line[0], format, args...);
        // swprintf returns a negative number when the text does not fit in line; that piece is
        // then dropped whole.
        if (n <= 0)
            return;
        for (int i = 0; i < n && m_used + 1 < m_capacity; ++i)
            m_out[m_used++] = line[i];
        m_out[m_used] = L'\0';
    }

  private:
    wchar_t* m_out;
    size_t m_capacity;
    size_t m_used = 0;
};

} // namespace

CPerformanceMonitor::CPerformanceMonitor()
{
    m_Scopes.push_back(std::make_unique<Scope>());
    Scope& frame = *m_Scopes[0];
    frame = Scope{};
    std::wcsncpy(frame.name, L"Frame", 63);
    m_Scopes.push_back(std::make_unique<Scope>());
    *m_Scopes[1] = Scope{};
    std::wcsncpy(m_Scopes[1]->name, L"...", 63);
}

CPerformanceMonitor::~CPerformanceMonitor() = default;

void CPerformanceMonitor::pauseClock(Scope* s, double now)
{
    if (s->running)
    {
        s->accumulated += now - s->started;
        s->running = false;
    }
}

void CPerformanceMonitor::Start()
{
    if (m_bRunning)
        Stop();
    for (auto& s : m_Scopes)
    {
        s->accumulated = 0.0;
        s->entries = 0;
        s->running = false;
    }
    m_Open.clear();
    m_Open.push_back(m_Scopes[0].get());
    m_fFrameStart = Now();
    m_bRunning = true;
}

void CPerformanceMonitor::Stop()
{
    if (!m_bRunning)
        return;
    const double now = Now();
    for (auto& s : m_Scopes)
    {
        pauseClock(s.get(), now);
        s->lastTime = s->accumulated;
        s->lastEntries = s->entries;
        s->lastSeen = s->entries > 0;
    }
    m_fLastFrameTime = now - m_fFrameStart;
    // The frame's own time comes from its start and stop, not from a scope clock, and it counts as
    // seen without entries.
    m_Scopes[0]->lastTime = m_fLastFrameTime;
    m_Scopes[0]->lastSeen = true;
    // A ring of the last 20 frames: with m_nHistory at 23, slot 3 is overwritten.
    m_fHistory[m_nHistory % 20] = m_fLastFrameTime;
    ++m_nHistory;
    m_Open.clear();
    m_bRunning = false;
}

CPerformanceMonitor::Scope* CPerformanceMonitor::findOrAdd(Scope* parent, const wchar_t* name)
{
    // Stored names are cut at 63 characters, so the comparison stops there too; longer names that
    // agree that far share a scope.
    for (Scope* c : parent->children)
        if (std::wcsncmp(c->name, name, 63) == 0)
            return c;
    if (m_Scopes.size() >= kMaxScopes)
    {
        // Too many distinct scopes: the rest share one top-level scope.
        Scope* overflow = m_Scopes[1].get();
        // The shared scope joins the tree on first use; its parent, once set, keeps it from being
        // added twice.
        if (overflow->children.empty() && !overflow->parent)
        {
            overflow->parent = m_Scopes[0].get();
            m_Scopes[0]->children.push_back(overflow);
        }
        return overflow;
    }
    auto s = std::make_unique<Scope>();
    *s = Scope{};
    std::wcsncpy(s->name, name, 63);
    s->name[63] = L'\0';
    s->parent = parent;
    parent->children.push_back(s.get());
    m_Scopes.push_back(std::move(s));
    return m_Scopes.back().get();
}

void* CPerformanceMonitor::EnterNamespace(const wchar_t* name)
{
    // Outside a frame nothing is open, so the scope is placed under the root and returned without
    // being timed.
    Scope* parent = m_Open.empty() ? m_Scopes[0].get() : m_Open.back();
    Scope* s = findOrAdd(parent, name ? name : L"?");
    if (m_bRunning)
    {
        // A clock already running keeps its start, so the time since then still counts. This
        // happens after a resume, or when the shared scope is entered inside itself.
        if (!s->running)
        {
            s->started = Now();
            s->running = true;
        }
        ++s->entries;
        m_Open.push_back(s);
    }
    return s;
}

void CPerformanceMonitor::LeaveNamespace()
{
    // The bottom entry is the frame, which only Stop closes; a surplus Leave does nothing.
    if (m_Open.size() <= 1)
        return;
    pauseClock(m_Open.back(), Now());
    m_Open.pop_back();
}

void CPerformanceMonitor::PauseNamespace(void* scope)
{
    // The scope stays on m_Open, so scopes entered during the pause can still become its children.
    if (scope && m_bRunning)
        pauseClock(static_cast<Scope*>(scope), Now());
}

void CPerformanceMonitor::ResumeNamespace(void* scope)
{
    Scope* s = static_cast<Scope*>(scope);
    if (!s || !m_bRunning || s->running)
        return;
    s->started = Now();
    s->running = true;
    // A resume counts as an entry, so a scope that was only resumed in this frame is still shown.
    ++s->entries;
}

void CPerformanceMonitor::getContent(wchar_t* out, bool detailed) const
{
    if (!out)
        return;
    WideWriter w(out, kContentChars);
    const double frame = m_fLastFrameTime;
    if (detailed)
    {
        const int n = m_nHistory < 20 ? m_nHistory : 20;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += m_fHistory[i];
        w.put(L"Frame\t%.3f ms\tavg %.3f ms\n", frame * 1000.0, n ? sum / n * 1000.0 : 0.0);
    }
    else
        w.put(L"Frame\t%.3f ms\n", frame * 1000.0);

    // Depth-first over the scope tree, without recursion.
    std::vector<std::pair<const Scope*, int>> stack;
    const Scope* root = m_Scopes[0].get();
    // Children are pushed last to first, so that the stack yields them in the order they were
    // created.
    for (size_t i = root->children.size(); i-- > 0;)
        stack.push_back({root->children[i], 1});
    while (!stack.empty())
    {
        auto [s, depth] = stack.back();
        stack.pop_back();
        // Skipping a scope here also skips everything below it.
        if (!s->lastSeen)
            continue;
        for (int d = 0; d < depth && d < 32; ++d)
            w.put(L"\t");
        // A scope's clock runs on while its children run, so the shares overlap: 2 ms of a 16 ms
        // frame is 12.5%, children included.
        const double share = frame > 0.0 ? s->lastTime / frame * 100.0 : 0.0;
        if (detailed)
            w.put(L"%ls\t%.3f ms\t%.1f%%\t%dx\n", s->name, s->lastTime * 1000.0, share, s->lastEntries);
        else
            w.put(L"%ls\t%.3f ms\t%.1f%%\n", s->name, s->lastTime * 1000.0, share);
        for (size_t i = s->children.size(); i-- > 0;)
            stack.push_back({s->children[i], depth + 1});
    }
}
