// The console: the process-wide registry of named commands and variables.
//
// Inputs register themselves when they are constructed (normally as static
// objects of whichever library holds them) and unregister when destroyed.
// The registry is a stack as far as removal goes: inputs are unregistered in
// the reverse order of their registration, which is the order in which
// static objects are destroyed. Removing an input other than the most recent
// one is handled too (the entry is taken out of the table), so a dangling
// entry never stays behind.
//
// Lines are matched by a plain prefix test in registration order: the first
// input whose name begins the line runs, with the text behind the line's
// first blank as its argument. The registry has no lock; it is used while
// libraries load and unload and from the host's main thread.
#pragma once

#include "EngineExport.h"

#include <cwchar>

typedef wchar_t* (*ConsCommandHandler)(const wchar_t* args);

class ENGINE_API CBaseConsoleInput
{
  public:
    static constexpr int NameLength = 100;

    CBaseConsoleInput();
    // Copies register nothing; the copy's destructor does not unregister.
    CBaseConsoleInput(const CBaseConsoleInput& other);
    CBaseConsoleInput& operator=(const CBaseConsoleInput& other);
    virtual ~CBaseConsoleInput();

    // Runs the input with the argument text (never null). Returns a reply
    // text owned by the input, or null for no reply.
    virtual wchar_t* Do(const wchar_t* args) = 0;

    // Copies the name (cut to 99 characters) and registers the input. For
    // inputs that a host builds itself; the constructors call it too.
    void Init(const wchar_t* name);
    // True when line begins with this input's name.
    bool Match(const wchar_t* line) const;
    const wchar_t* getName() const { return m_szName; }

  protected:
    wchar_t m_szName[NameLength];

  private:
    bool m_bRegistered;
};

class ENGINE_API ConsVar : public CBaseConsoleInput
{
  public:
    static constexpr int ValueLength = 200;

    ConsVar(const wchar_t* name, const wchar_t* defaultValue);
    ConsVar(const ConsVar& other);
    ConsVar& operator=(const ConsVar& other);

    // Stores args as the new value; no reply.
    wchar_t* Do(const wchar_t* args) override;

    // Copies the text (cut to 199 characters).
    void setValue(const wchar_t* value);
    const wchar_t* getValue() const { return m_szValue; }
    // The value read as a number; 0 when it does not begin with one.
    float getFloat() const;
    int getInt() const;
    bool getBool() const;

  private:
    wchar_t m_szValue[ValueLength];
};

class ENGINE_API ConsCommand : public CBaseConsoleInput
{
  public:
    ConsCommand(const wchar_t* name, ConsCommandHandler handler);
    ConsCommand(const ConsCommand& other);
    ConsCommand& operator=(const ConsCommand& other);

    // Returns what the handler returns (null without a handler).
    wchar_t* Do(const wchar_t* args) override;

    void setHandler(ConsCommandHandler handler) { m_pHandler = handler; }

  private:
    ConsCommandHandler m_pHandler;
};

class ENGINE_API CConsole
{
  public:
    static constexpr int MaxInputs = 100;

    CConsole();
    CConsole& operator=(const CConsole& other);

    // The singleton; null before the first registration and after the last
    // unregistration.
    static CConsole* getConsole();

    // Runs one line against the registry. Returns the input's reply, null
    // for none, or "Unknown command\n" when no input's name begins the line.
    // The returned text is owned by the console or the input.
    wchar_t* Parse(const wchar_t* line);

    // Appends an input; returns false (and registers nothing) when the table
    // already holds MaxInputs inputs.
    bool add(CBaseConsoleInput* input);
    // Takes the input out of the table (normally the most recent entry).
    void remove(CBaseConsoleInput* input);
    int getNbConsoleInputs() const { return m_nCount; }
    CBaseConsoleInput* const* getConsoleInputs() const { return m_pInputs; }

  private:
    CBaseConsoleInput* m_pInputs[MaxInputs];
    int m_nCount;
};
