// A module for the LoadLibrary tests: one static object whose constructor
// and destructor are observable from the host.
namespace
{
int* g_destroyedFlag = nullptr;
int g_constructions = 0;

struct Observed
{
    Observed() { ++g_constructions; }
    ~Observed()
    {
        if (g_destroyedFlag)
            ++*g_destroyedFlag;
    }
};
Observed g_observed;
} // namespace

extern "C" __attribute__((visibility("default"))) int TestModuleConstructions()
{
    return g_constructions;
}

// The host's counter, incremented when the module's static objects are
// destroyed (at unload).
extern "C" __attribute__((visibility("default"))) void TestModuleWatch(int* destroyedFlag)
{
    g_destroyedFlag = destroyedFlag;
}
