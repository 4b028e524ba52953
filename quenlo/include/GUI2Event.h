// GUI events: handlers run at once (immediate) or are queued and run when
// the event's owner drains the queue with fireStack() in its fireEvents(),
// after the input message that caused them has been handled.
//
// Handler records are plain data appended to `handlers` or
// `memberHandlers`. Queued calls hold copies of the records, so adding a
// record while calls are queued is safe.
//
//   m_onClick.memberHandlers.add(
//       GUI2EventMemberHandler<GUI2ClickEvent::Function>::bind<CMyWindow, &CMyWindow::onOk>(this, false));
#pragma once

#include "growarray.h"

#include <cstring>
#include <tuple>
#include <utility>

class CGUI2Control;

template <typename F> struct GUI2EventHandler
{
    bool immediate;
    F function;
};

template <typename F> struct GUI2EventMemberHandler;

template <typename... A> struct GUI2EventMemberHandler<bool (*)(CGUI2Control*, A...)>
{
    bool immediate;
    void* object;
    bool (*invoke)(void* object, CGUI2Control* sender, A... args);

    // A handler calling object->M(sender, args...).
    template <class C, bool (C::*M)(CGUI2Control*, A...)>
    static GUI2EventMemberHandler bind(C* object, bool immediate)
    {
        GUI2EventMemberHandler h;
        h.immediate = immediate;
        h.object = object;
        h.invoke = [](void* o, CGUI2Control* sender, A... args)
        { return (static_cast<C*>(o)->*M)(sender, args...); };
        return h;
    }
};

namespace gui2detail
{
// A first-in first-out queue on a GrowArray; head advances, storage is
// compacted when the queue empties.
template <typename T> struct Fifo
{
    GrowArray<T> items;
    int head = 0;
    bool empty() const { return head >= items.count; }
    bool push(const T& v) { return SUCCEEDED(items.add(v)); }
    T pop()
    {
        T v = items[head++];
        if (head >= items.count)
        {
            items.count = 0; // records are plain data
            head = 0;
        }
        return v;
    }
};
} // namespace gui2detail

template <typename F> struct event;

template <typename... A> struct event<bool (*)(CGUI2Control*, A...)>
{
    typedef bool (*Function)(CGUI2Control*, A...);
    typedef GUI2EventHandler<Function> Handler;
    typedef GUI2EventMemberHandler<Function> MemberHandler;

    char name[260] = {};
    GrowArray<Handler> handlers;
    GrowArray<MemberHandler> memberHandlers;

    // Calls every immediate handler now and queues the others.
    void fire(CGUI2Control* sender, A... args)
    {
        for (int i = 0; i < handlers.count; ++i)
        {
            const Handler h = handlers[i];
            if (h.immediate)
                h.function(sender, args...);
            else
                m_Stack.push(Queued<Handler>{h, {args...}});
        }
        for (int i = 0; i < memberHandlers.count; ++i)
        {
            const MemberHandler h = memberHandlers[i];
            if (h.immediate)
                h.invoke(h.object, sender, args...);
            else
                m_MemberStack.push(Queued<MemberHandler>{h, {args...}});
        }
    }

    // Runs the queued calls, oldest first, with sender; stops at the first
    // that returns true (the rest stay queued) and returns true then.
    bool fireStack(CGUI2Control* sender)
    {
        while (!m_Stack.empty())
        {
            const Queued<Handler> q = m_Stack.pop();
            if (call(q, sender, std::index_sequence_for<A...>{}))
                return true;
        }
        while (!m_MemberStack.empty())
        {
            const Queued<MemberHandler> q = m_MemberStack.pop();
            if (call(q, sender, std::index_sequence_for<A...>{}))
                return true;
        }
        return false;
    }

    bool hasQueued() const { return !m_Stack.empty() || !m_MemberStack.empty(); }

  private:
    template <typename H> struct Queued
    {
        H handler;
        std::tuple<A...> args;
    };
    template <size_t... I>
    static bool call(const Queued<Handler>& q, CGUI2Control* sender, std::index_sequence<I...>)
    {
        return q.handler.function(sender, std::get<I>(q.args)...);
    }
    template <size_t... I>
    static bool call(const Queued<MemberHandler>& q, CGUI2Control* sender, std::index_sequence<I...>)
    {
        return q.handler.invoke(q.handler.object, sender, std::get<I>(q.args)...);
    }

    gui2detail::Fifo<Queued<Handler>> m_Stack;
    gui2detail::Fifo<Queued<MemberHandler>> m_MemberStack;
};

typedef event<bool (*)(CGUI2Control*)> GUI2ClickEvent;
typedef event<bool (*)(CGUI2Control*, int)> GUI2IntEvent;
typedef event<bool (*)(CGUI2Control*, bool)> GUI2BoolEvent;

inline void fireEvent(GUI2ClickEvent& e, CGUI2Control* sender)
{
    e.fire(sender);
}
inline void fireEvent(GUI2IntEvent& e, CGUI2Control* sender, int value)
{
    e.fire(sender, value);
}
inline void fireEvent(GUI2BoolEvent& e, CGUI2Control* sender, bool value)
{
    e.fire(sender, value);
}

// Calls function as a member function of object with the further
// arguments and returns its result: the library's trampoline for code that
// holds a member function and its object apart.
template <class C, typename R, typename... P, typename... A>
R _proxy(R (C::*function)(P...), C* object, A&&... args)
{
    return (object->*function)(std::forward<A>(args)...);
}
