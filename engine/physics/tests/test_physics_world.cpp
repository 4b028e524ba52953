// The world: stepping, models from shape files, traces, contacts,
// triggers, surfaces and the allocator and error stream.
#include <cstdio>
#include <cctype>
#include <fstream>
#include <sstream>

#include "physics_test_env.h"
#include "shape_file_reader.h"

// Drives a world through its public calls and checks what comes back: positions, contacts, traces,
// triggers, materials and log text. The PhysicsTest cases start from a fresh world and a rebuilt
// surface table, and they write the shape, script or material files they need into the working
// directory, except where UseGameRoot points at the game's own data. Surfaces have to be added
// before the models that name them. Releases, contacts and triggers show only after Think has run
// a step. The plain TEST cases at the end run without an initialised world.
TEST_F(PhysicsTest, ShapeFileBodyFallsAndRests)
{
    // Half a height of 1 around y = -1 puts the top at y = 0, where the cube comes to rest with
    // its centre at 0.5.
    StaticBox(NxVec3(10, 1, 10), NxVec3(0, -1, 0));
    CPhysicsModel* m = CubeModel("crate", 0.5f, 20.0f);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->m_szName, "crate");
    EXPECT_FALSE(m->m_bStatic);
    EXPECT_NEAR(m->GetMass(), 20.0f, 1e-4f);
    xVec3 p{0, 3, 0};
    m->SetPosition(&p);
    // 240 steps are 2.67 s; the fall of 2.5 m takes about 0.71 s, which leaves time to settle.
    Think(240);
    xMat34 t;
    m->GetTransform(&t);
    // Element 9 is the x of the position and 10 is the y.
    EXPECT_NEAR(t.m[10], 0.5f, 0.02f);
    EXPECT_EQ(world->getFrameCount(), 240);
}

// The fuzz seeds are shape files that tools/mkphys wrote: the world reads
// every one of them, parts and surfaces included.
// The seeds are kept as hex text; this writes the binary file beside the test.
static bool WriteSeedFromHex(const std::string& hexPath, const std::string& outPath)
{
    std::ifstream in(hexPath);
    if (!in)
        return false;
    std::string digits;
    for (char c; in.get(c);)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // Two digits make one byte; an odd count would leave half of one.
    if (digits.size() % 2 != 0)
        return false;
    std::ofstream out(outPath, std::ios::binary);
    // Each pair is read in base 16: "1f" becomes 31.
    for (size_t i = 0; i < digits.size(); i += 2)
        out.put(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return static_cast<bool>(out);
}

TEST_F(PhysicsTest, SeedShapeFilesLoad)
{
    const char* source = std::getenv("ENGINE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // Registered before the loads, as a name that the table lacks would fall back to index 0.
    AddSurfaceProp("wood", 0, 0.6f, 0.5f, 700, "", "");
    AddSurfaceProp("metal", 0, 0.6f, 0.5f, 7800, "", "");
    const struct
    {
        const char* name;
        NxU32 shapes;
        float mass;
    } seeds[] = {{"crate", 1, 20}, {"barrow", 3, 35}, {"rock", 1, 80}};
    for (const auto& seed : seeds)
    {
        ASSERT_TRUE(WriteSeedFromHex(std::string(source) + "/engine/physics/fuzz/corpus/" + seed.name + ".phys.hex",
                                     std::string(seed.name) + ".phys"))
            << seed.name;
        CBasePhysicsModel* m =
            world->CreateModel(nullptr, const_cast<char*>(seed.name), false, false, nullptr);
        ASSERT_NE(m, nullptr) << seed.name;
        EXPECT_EQ(m->GetActor()->getNbShapes(), seed.shapes) << seed.name;
        EXPECT_NEAR(m->GetMass(), seed.mass, 1e-3f) << seed.name;
    }
    CBasePhysicsModel* barrow =
        world->CreateModel(nullptr, const_cast<char*>("barrow"), false, false, nullptr);
    // Shapes keep the order of the records, so [1] is the second part. Table index and material id
    // agree here because each added surface brings one of each.
    EXPECT_EQ(barrow->GetActor()->getShapes()[1]->getMaterial(), FindSurfacePropIndex("metal"));
}

TEST_F(PhysicsTest, StaticShapeFileModelKeepsItsPoseAndIgnoresSetters)
{
    const std::vector<xVec3> points = Cube(1);
    const ShapeFilePart part{points.data(), 8, "metal"};
    ASSERT_TRUE(WriteShapeFile("prop.phys", 5, xVec3{0, 0, 0}, &part, 1));
    xMat34 pose = xMat34::Translation(xVec3{4, 1, 2});
    auto* m = static_cast<CPhysicsModel*>(
        world->CreateModel(nullptr, const_cast<char*>("prop"), true, false, &pose));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->m_bStatic);
    xVec3 elsewhere{0, 50, 0};
    m->SetPosition(&elsewhere);
    m->SetLinearVelocity(&elsewhere);
    m->SetKinematic(true);
    xMat34 t;
    m->GetTransform(&t);
    EXPECT_NEAR(t.m[9], 4.0f, 1e-6f);
    EXPECT_NEAR(t.m[10], 1.0f, 1e-6f);
    EXPECT_EQ(m->m_pActor->getShapes()[0]->getMaterial(), FindSurfaceProp("metal")->id);
    // A force on a static model goes to the SDK, which refuses it in the log.
    xVec3 push{1, 0, 0};
    m->AddForce(&push);
    std::ifstream log("physxerror.txt");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(":invalid operation : addForce: actor is not a dynamic body"),
              std::string::npos);
}

// Hostile shape files: every truncation and bad counts give no body.
// The layout has no signature or version of its own: the count, the mass
// and the centre-of-mass offset, then the records, each beginning with its
// cooked mesh (which has its own magic, "NXCV").
TEST_F(PhysicsTest, ShapeFileIsCountMassOffsetThenRecords)
{
    const std::vector<xVec3> points = Cube(0.5f);
    const ShapeFilePart parts[2] = {{points.data(), 8, "wood"}, {points.data(), 8, nullptr}};
    ASSERT_TRUE(WriteShapeFile("layout.phys", 12.5f, xVec3{1, 2, 3}, parts, 2));
    std::ifstream in("layout.phys", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), static_cast<size_t>(ShapeFileFormat::HeaderBytes) + 4);
    NxI32 count = 0;
    // Mass, then the offset's x, y and z: 4 floats in the 16 bytes after the count.
    float header[4] = {};
    std::memcpy(&count, bytes.data(), 4);
    std::memcpy(header, bytes.data() + 4, 16);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(header[0], 12.5f);
    EXPECT_EQ(header[1], 1.0f);
    EXPECT_EQ(header[2], 2.0f);
    EXPECT_EQ(header[3], 3.0f);
    EXPECT_EQ(bytes.substr(ShapeFileFormat::HeaderBytes, 4), "NXCV");
    CBasePhysicsModel* m = world->CreateModel(nullptr, const_cast<char*>("layout"), false, false, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetActor()->getNbShapes(), 2u);
    EXPECT_NEAR(m->GetMass(), 12.5f, 1e-4f);
}

TEST_F(PhysicsTest, DamagedShapeFilesFailCleanly)
{
    const std::vector<xVec3> points = Cube(0.5f);
    const ShapeFilePart part{points.data(), 8, "wood"};
    ASSERT_TRUE(WriteShapeFile("good.phys", 1, xVec3{0, 0, 0}, &part, 1));
    std::ifstream in("good.phys", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), static_cast<size_t>(ShapeFileFormat::HeaderBytes));
    // From 0 up in steps of 7: lengths 0, 7 and 14 cut the 20-byte header, 21 and up cut the
    // record.
    for (size_t len = 0; len < bytes.size(); len += 7)
    {
        std::ofstream("cut.phys", std::ios::binary).write(bytes.data(), static_cast<long>(len));
        EXPECT_EQ(world->CreateModel(nullptr, const_cast<char*>("cut"), false, false, nullptr), nullptr)
            << len;
    }
    // -1 and 100000 fail the range check of 0..256. The 2 passes it, but the file holds one
    // record, so the second read runs out of data.
    for (NxI32 count : {-1, 100000, 2})
    {
        std::string bad = bytes;
        std::memcpy(&bad[0], &count, 4);
        std::ofstream("bad.phys", std::ios::binary).write(bad.data(), static_cast<long>(bad.size()));
        EXPECT_EQ(world->CreateModel(nullptr, const_cast<char*>("bad"), false, false, nullptr), nullptr)
            << count;
    }
    // A name without its NUL within 100 bytes.
    std::string unterminated = bytes.substr(0, bytes.size() - 5) + std::string(200, 'x');
    // The last 5 bytes are "wood" and its NUL. With 200 x in their place the mesh stays whole and
    // the name loop gives up after 100 bytes.
    std::ofstream("noname.phys", std::ios::binary)
        .write(unterminated.data(), static_cast<long>(unterminated.size()));
    EXPECT_EQ(world->CreateModel(nullptr, const_cast<char*>("noname"), false, false, nullptr), nullptr);
    EXPECT_EQ(world->CreateModel(nullptr, const_cast<char*>("missing"), false, false, nullptr), nullptr);
    EXPECT_EQ(world->getNbModels(), 0);
}

TEST_F(PhysicsTest, ReleasedModelsAreFreedAtTheNextStep)
{
    CPhysicsModel* a = CubeModel("a", 0.5f, 1);
    CPhysicsModel* b = CubeModel("b", 0.5f, 1);
    CPhysicsModel* c = CubeModel("c", 0.5f, 1);
    ASSERT_TRUE(a && b && c);
    const NxU32 actors = world->getScene()->getNbActors();
    a->Release();
    b->Release();
    // Release only marks: the list is still at 3 until the step sweeps it.
    EXPECT_EQ(world->getNbModels(), 3);
    Think(1);
    EXPECT_EQ(world->getNbModels(), 1);
    EXPECT_EQ(world->getScene()->getNbActors(), actors - 2);
}

TEST_F(PhysicsTest, ContactStackKeepsNineAndTheNewest)
{
    CPhysicsModel m;
    for (int i = 0; i < 12; ++i)
        m.PushContact(PhysicsContact{xVec3{float(i), 0, 0}, xVec3{0, 1, 0}, 0, nullptr});
    // 0 to 8 fill nine places; 9, 10 and 11 then replace one another in the tenth, so 11 comes out
    // first, followed by 8 down to 0.
    const float expected[] = {11, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    PhysicsContact c;
    for (float x : expected)
    {
        ASSERT_TRUE(m.PopContact(&c));
        EXPECT_EQ(c.point.x, x);
    }
    // A value no push used, to show that a failed pop leaves its argument alone.
    c.point.x = -5;
    EXPECT_FALSE(m.PopContact(&c));
    EXPECT_EQ(c.point.x, -5);
}

TEST_F(PhysicsTest, RestingModelCollectsItsWeightEveryStep)
{
    NxActor* ground = StaticBox(NxVec3(10, 1, 10), NxVec3(0, -1, 0));
    // Wraps the ground in a model, so that a contact has something to name in other.
    CBasePhysicsModel* floor = world->CreateModel(nullptr, ground);
    ASSERT_NE(floor, nullptr);
    CPhysicsModel* m = CubeModel("heavy", 0.5f, 50);
    // Starts with the cube just touching the ground, so there is no drop to add to the force.
    xVec3 p{0, 0.5f, 0};
    m->SetPosition(&p);
    m->EnableContactReports(true);
    // Nobody pops during these 40 steps, yet the first sum below must be one step's weight, so old
    // contacts must not add up.
    Think(40);
    for (int step = 0; step < 20; ++step)
    {
        // A body that has gone to sleep would report no contacts for the step.
        m->m_pActor->wakeUp();
        Think(1);
        float sum = 0;
        int n = 0;
        PhysicsContact c;
        while (m->PopContact(&c))
        {
            sum += c.force;
            EXPECT_EQ(c.other, floor);
            ++n;
        }
        ASSERT_GT(n, 0) << step;
        // 50 kg weigh 490.5 N; the sum is compared in thousandths, 0.4905, with 5 % of room either
        // way. The weight is spread over the contact points, so it is their sum that counts.
        EXPECT_NEAR(sum, 50 * 9.81f / 1000, 0.05f * 50 * 9.81f / 1000);
    }
    m->EnableContactReports(false);
    // The shape flag stays up after reports are off; it is the empty stack after the next step
    // that shows they have stopped.
    EXPECT_TRUE(m->m_pActor->getShapes()[0]->getFlag(NX_SF_POINT_CONTACT_FORCE));
    Think(1);
    PhysicsContact c;
    EXPECT_FALSE(m->PopContact(&c));
}

TEST_F(PhysicsTest, TraceLineHitsAndMisses)
{
    NxActor* plain = StaticBox(NxVec3(5, 1, 5), NxVec3(0, -1, 0));
    CPhysicsModel* m = CubeModel("target", 0.5f, 1, "wood");
    xVec3 p{20, 0.5f, 0};
    m->SetPosition(&p);
    TraceResult r{};
    r.material = 77;
    xVec3 origin{0, 10, 0}, down{0, -1, 0};
    ASSERT_TRUE(world->TraceLine(r, origin, down, 100, 3, -1, 194));
    EXPECT_NEAR(r.impact.y, 0.0f, 1e-4f);
    EXPECT_NEAR(r.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(r.model, nullptr); // the plain actor has no model
    (void)plain;
    xVec3 over{20, 10, 0};
    ASSERT_TRUE(world->TraceLine(r, over, down, 100, 3, -1, 194));
    EXPECT_EQ(r.model, m);
    EXPECT_EQ(r.material, FindSurfacePropIndex("wood"));
    // Still holds the hit on the cube, so the comparison shows that a miss writes nothing into the
    // result.
    TraceResult untouched = r;
    xVec3 up{0, 1, 0};
    EXPECT_FALSE(world->TraceLine(r, origin, up, 100, 3, -1, 194));
    EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
}

struct Recorder : IPhysicsTriggerCallback
{
    std::vector<int> status;
    void OnTrigger(CBasePhysicsModel*, int s) override { status.push_back(s); }
};

TEST_F(PhysicsTest, WaterTriggerHandsTheLevelToModelsInside)
{
    float level = 1.0f;
    // The address of level travels as the shape's user data and must outlive the steps, since the
    // model is given the pointer and not the number.
    NxActor* water = StaticBox(NxVec3(5, 1, 5), NxVec3(0, 0, 0), NX_TRIGGER_ENABLE, &level, 2);
    CBasePhysicsModel* pool = world->CreateModel(nullptr, water);
    Recorder rec;
    pool->SetTriggerCallback(&rec);
    CPhysicsModel* m = CubeModel("floater", 0.25f, 1);
    // Inside the box, which spans y from -1 to 1, from the first step.
    xVec3 p{0, 0, 0};
    m->SetPosition(&p);
    Think(3);
    ASSERT_GE(rec.status.size(), 2u);
    EXPECT_EQ(rec.status[0], 1);
    EXPECT_EQ(rec.status[1], 4);
    EXPECT_EQ(m->m_pWaterLevel, &level); // no water pass: nothing clears it
}

// The step runs the water pass only when it is asked to (the engine asks
// when "water_physics" reads 1).
TEST_F(PhysicsTest, WaterPassRunsWhenTheStepAsksForIt)
{
    CPhysicsModel* m = CubeModel("probe", 0.25f, 1);
    float level = -100;
    for (const bool pass : {true, false, true})
    {
        SetWaterPass(pass);
        // Set anew each time, because a pass that ran has cleared it.
        m->m_pWaterLevel = &level;
        Think(1);
        EXPECT_EQ(m->m_pWaterLevel == nullptr, pass);
    }
}

TEST_F(PhysicsTest, SurfacesFromTheScriptAndTheirMaterials)
{
    // SetUp loaded the table from the working directory; it is loaded again from the game's data.
    FreeSurfaceProps();
    UseGameRoot();
    LoadSurfaceProps();
    const int count = GetSurfacePropCount();
    // The default and end records make 2, so the script must give at least 3 surfaces.
    ASSERT_GT(count, 4);
    EXPECT_STREQ(FindSurfaceProp("__default")->name, "__default");
    EXPECT_EQ(FindSurfacePropIndex("__default"), 0);
    const int ice = FindSurfacePropIndex("ice");
    ASSERT_GT(ice, 0);
    EXPECT_FLOAT_EQ(FindSurfaceProp("ice")->density, 900);
    EXPECT_STREQ(FindSurfaceProp("grass")->track, "\\dev\\tools\\track_grass");
    const Material mat = world->getMaterial(FindSurfaceProp("ice")->id);
    EXPECT_STREQ(mat.name, "ice");
    EXPECT_FLOAT_EQ(mat.dynamicFriction, 0.05f);
    EXPECT_FLOAT_EQ(mat.staticFriction, 0.1f);
    const Material def = world->getMaterial(0);
    EXPECT_STREQ(def.name, "__default");
    EXPECT_FLOAT_EQ(def.dynamicFriction, 0.8f);
    EXPECT_FLOAT_EQ(def.staticFriction, 1.1f);
    EXPECT_EQ(world->getMaterialIndex("no such surface"), 0);
    EXPECT_EQ(world->getMaterialIndex("ICE"), 0); // byte for byte
    // Finds the end record, the one with an id of -1 and a blank name.
    EXPECT_EQ(FindSurfacePropById(-1)->name[0], '\0');
}

// Regression: the table is rebuilt, not appended to, at each map load; the
// next world's surfaces name that world's materials.
TEST_F(PhysicsTest, SurfaceTableDoesNotGrowAcrossMapLoads)
{
    UseGameRoot();
    LoadSurfaceProps();
    const int count = GetSurfacePropCount();
    const int ice = FindSurfacePropIndex("ice");
    ASSERT_GT(ice, 0);
    for (int load = 0; load < 3; ++load)
    {
        // No FreeSurfaceProps between the worlds, so LoadSurfaceProps has to empty the table
        // itself.
        world->Exit();
        delete world;
        world = new CPhysics;
        ASSERT_TRUE(world->Init());
        LoadSurfaceProps();
        EXPECT_EQ(GetSurfacePropCount(), count);
        EXPECT_EQ(FindSurfacePropIndex("ice"), ice);
        EXPECT_EQ(FindSurfacePropById(ice)->id, ice);
        // The end record has no material, hence one less than the records.
        EXPECT_EQ(world->getScene()->getNbMaterials(), static_cast<NxU32>(count - 1));
        EXPECT_FLOAT_EQ(world->getMaterial(ice).dynamicFriction, 0.05f);
    }
}

// Keys a block leaves out read as zero (names empty); density defaults to
// water's.
TEST_F(PhysicsTest, MissingSurfaceKeysHaveDefinedValues)
{
    // The working directory is the game root here, so this is where LoadSurfaceProps looks.
    ASSERT_EQ(std::system("mkdir -p engine/scripts"), 0);
    std::ofstream("engine/scripts/surfaceprops.txt")
        << "surface\n{\n\tsurfaceprop bare\n}\nsurface\n{\n\tsurfaceprop full\n\tstaticf 0.5\n\tdensity "
           "10\n}\n";
    LoadSurfaceProps();
    // The default, bare, full and the end record.
    ASSERT_EQ(GetSurfacePropCount(), 4);
    const SURFACEPROP* bare = FindSurfaceProp("bare");
    ASSERT_STREQ(bare->name, "bare");
    EXPECT_STREQ(bare->skid, "");
    EXPECT_STREQ(bare->track, "");
    EXPECT_FLOAT_EQ(bare->density, 1000.0f);
    NxMaterial* m = world->getScene()->getMaterialFromIndex(static_cast<NxMaterialIndex>(bare->id));
    EXPECT_EQ(m->getRestitution(), 0.0f);
    EXPECT_EQ(m->getStaticFriction(), 0.0f);
    EXPECT_EQ(m->getDynamicFriction(), 0.0f);
    EXPECT_FLOAT_EQ(FindSurfaceProp("full")->density, 10.0f);
    EXPECT_FLOAT_EQ(world->getMaterial(FindSurfaceProp("full")->id).staticFriction, 0.5f);
}

TEST_F(PhysicsTest, MaterialFilesNameTheirSurface)
{
    AddSurfaceProp("brick", 0, 1, 1, 1900, "", "");
    // Two surfaceprop lines: the first wins, because the reader stops at it.
    std::ofstream("wall.m") << "texture wall.dds\nshader simple\nsurfaceprop brick\nsurfaceprop wood\n";
    // The first line is 5007 characters, five reads of a 1024-byte buffer. The reader has to skip
    // to its end to see the next line as one of its own.
    std::ofstream("long.m") << std::string(5000, 'k') << " value\nsurfaceprop brick\n";
    for (const char* file : {"wall", "long"})
    {
        MaterialSurface rec{};
        std::snprintf(rec.materialName, sizeof rec.materialName, "%s", file);
        ASSERT_TRUE(LoadMaterialSurface(rec)) << file;
        EXPECT_STREQ(rec.surfaceName, "brick");
        EXPECT_EQ(rec.surfaceId, FindSurfacePropIndex("brick"));
    }
    MaterialSurface missing{};
    std::snprintf(missing.materialName, sizeof missing.materialName, "nothing_here");
    // The failed load must reset the id to 0 and leave this name alone.
    std::snprintf(missing.surfaceName, sizeof missing.surfaceName, "kept");
    missing.surfaceId = 5;
    EXPECT_FALSE(LoadMaterialSurface(missing));
    EXPECT_EQ(missing.surfaceId, 0);
    EXPECT_STREQ(missing.surfaceName, "kept");
}

// Regression: a surface name of 100 bytes or more is cut to fit Material.
TEST_F(PhysicsTest, MaterialNameIsBounded)
{
    const std::string longName(200, 's');
    // The table keeps all 200 characters, so the lookup by the full name works; the copy in
    // Material is cut to 99 and a NUL.
    ASSERT_TRUE(AddSurfaceProp(longName.c_str(), 0, 1, 1, 1000, "", ""));
    const Material m = world->getMaterial(FindSurfaceProp(longName.c_str())->id);
    EXPECT_EQ(std::strlen(m.name), 99u);
    const Material unknown = world->getMaterial(4242);
    EXPECT_STREQ(unknown.name, "__default");
}

// The model that CreateModel puts in the place of brush geometry that does
// not cook: a sphere of 0.1 m on the surface "tooltexture", of 1 kg when
// dynamic and without a body when static. (Geometry to cook comes with the
// scene's brush solids; without any there is no model.)
TEST_F(PhysicsTest, GroupsMaskWord3RaisesContactModification)
{
    // CubeModel has set a mask whose word 3 is 0, so the flag starts down.
    CPhysicsModel* m = CubeModel("chunk", 0.5f, 1);
    EXPECT_FALSE(m->m_pActor->readActorFlag(NX_AF_CONTACT_MODIFICATION));
    const int plain[4] = {66, 0, 0, 0};
    m->SetGroupsMask(plain);
    EXPECT_FALSE(m->m_pActor->readActorFlag(NX_AF_CONTACT_MODIFICATION));
    const int word3[4] = {66, 0, 0, 4};
    m->SetGroupsMask(word3);
    // Going back to a word 3 of 0 does not lower the flag again; the bits themselves do change.
    m->SetGroupsMask(plain);
    EXPECT_TRUE(m->m_pActor->readActorFlag(NX_AF_CONTACT_MODIFICATION));
    EXPECT_EQ(m->m_pActor->getShapes()[0]->getGroupsMask().bits0, 66u);
}

// Regression: the current world no longer dangles after the world is gone.
TEST(PhysicsWorldLifetime, CurrentWorldIsClearedOnDelete)
{
    auto* w = new CPhysics;
    EXPECT_EQ(CPhysics::GetCurrent(), w);
    w->Exit(); // never initialised: nothing to release
    delete w;
    EXPECT_EQ(CPhysics::GetCurrent(), nullptr);
    // Refused at its first check, since there is no current world to make a material in.
    EXPECT_FALSE(AddSurfaceProp("late", 0, 1, 1, 1, "", ""));
    CPhysicsModel m;
    EXPECT_FALSE(m.CreateFallbackSphere(nullptr, false));
}

TEST(PhysicsErrorStream, LinesAndNames)
{
    {
        // The inner scope ends the stream before the file is read, so all its text is on disk.
        ErrorStream e;
        e.reportError(NXE_INTERNAL_ERROR, "boom", "a.cpp", 12);
        e.reportError(NXE_DB_WARNING, "careful", "b.cpp", 3);
        e.print("plain");
    }
    std::ifstream in("physxerror.txt");
    std::stringstream text;
    text << in.rdbuf();
    // Exact equality also shows that the file starts empty with the stream, and that print adds
    // neither prefix nor line break.
    EXPECT_EQ(text.str(), "a.cpp (12) :unknown error : boom\nb.cpp (3) :warning : careful\nplain");
    EXPECT_STREQ(ErrorStream::CodeName(NXE_INVALID_PARAMETER), "invalid parameter");
    EXPECT_STREQ(ErrorStream::CodeName(NXE_OUT_OF_MEMORY), "out of memory");
    EXPECT_STREQ(ErrorStream::CodeName(NXE_DB_INFO), "info");
}

// Regression: blocks the allocator did not hand out are left alone.
TEST(PhysicsAllocator, CountsAndRefusesForeignBlocks)
{
    UserAllocator a;
    void* p = a.malloc(100, NX_MEMORY_PERSISTENT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.getBytesInUse(), 100);
    p = a.realloc(p, 300);
    ASSERT_NE(p, nullptr);
    // The count follows the new size and does not add it to the old 100.
    EXPECT_EQ(a.getBytesInUse(), 300);
    EXPECT_EQ(a.malloc(0, NX_MEMORY_TEMP), nullptr);
    EXPECT_EQ(a.malloc(16), nullptr); // obsolete form
    // The calls below pass a pointer 8 bytes in, so that what lies just ahead of it is still
    // inside the array.
    alignas(8) unsigned char foreign[64] = {};
    EXPECT_EQ(a.realloc(foreign + 8, 32), nullptr);
    a.free(foreign + 8);
    EXPECT_EQ(a.getLiveBlocks(), 1);
    a.free(p);
    EXPECT_EQ(a.getBytesInUse(), 0);
    EXPECT_EQ(a.getLiveBlocks(), 0);
}

TEST(PhysicsStreams, MemoryBuffersGrowAndReadBack)
{
    MemoryWriteBuffer w;
    std::vector<unsigned char> bytes(5000, 7);
    w.storeBuffer(bytes.data(), 5000);
    // 5000 bytes asked for and 4096 on top.
    EXPECT_EQ(w.maxSize, 9096u);
    // 19 more bytes, for 5019 in all, fit the buffer; the reads below must take the same types in
    // the same order.
    w.storeDword(0xA1B2C3D4).storeFloat(2.5f).storeDouble(-1.25).storeWord(0x1234).storeByte(9);
    MemoryReadBuffer r(w);
    std::vector<unsigned char> back(5000);
    r.readBuffer(back.data(), 5000);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(r.readDword(), 0xA1B2C3D4u);
    EXPECT_EQ(r.readFloat(), 2.5f);
    EXPECT_EQ(r.readDouble(), -1.25);
    EXPECT_EQ(r.readWord(), 0x1234);
    EXPECT_EQ(r.readByte(), 9);
    EXPECT_EQ(r.readDword(), 0u); // past the end
    EXPECT_EQ(w.readDword(), 0u);
}
