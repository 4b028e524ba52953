/*
 * Drives GrowArray and TrimGrowArray through adds, inserts, removals and copies, and checks the
 * public count, capacity and data after them. The two share one interface but differ in reserve:
 * the plain array keeps its block, the trimming one cuts it to three quarters when under half is
 * asked for. Since add reserves count + 1 first, that policy also shows in plain adds. Errors come
 * back as HRESULT values, and an emptied array holds no block.
 */
#include "growarray.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(GrowArray, GrowthSequence)
{
    GrowArray<int> a;
    std::vector<int> capacities;
    for (int i = 0; i < 70; ++i)
    {
        ASSERT_EQ(a.add(i), S_OK);
        if (capacities.empty() || capacities.back() != a.capacity)
            capacities.push_back(a.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{16, 32, 64, 128}));
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(a[i], i);

    GrowArray<int> b;
    EXPECT_EQ(b.reserve(100), S_OK);
    EXPECT_EQ(b.capacity, 100);
    // One past the capacity doubles it, so 101 gives 200 and not 101.
    EXPECT_EQ(b.reserve(101), S_OK);
    EXPECT_EQ(b.capacity, 200);
    EXPECT_EQ(b.reserve(450), S_OK); // larger than the doubling
    EXPECT_EQ(b.capacity, 450);
    EXPECT_EQ(b.count, 0);
}

TEST(GrowArray, EmptyingFreesAndInvalidSizesChangeNothing)
{
    GrowArray<int> a;
    EXPECT_EQ(a.resize(20), S_OK);
    EXPECT_EQ(a.count, 20);
    EXPECT_EQ(a[19], 0); // value-initialised
    EXPECT_EQ(a.reserve(-1), E_INVALIDARG);
    EXPECT_EQ(a.resize(-3), E_INVALIDARG);
    EXPECT_EQ(a.count, 20);
    EXPECT_EQ(a.resize(0), S_OK);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.add(1), S_OK);
    EXPECT_EQ(a.capacity, 16);
    a.removeAll();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.indexOf(1), -1);
}

TEST(GrowArray, PlainNeverShrinksTrimmingShrinksOnTheNextReserve)
{
    GrowArray<int> plain;
    TrimGrowArray<int> trim;
    ASSERT_EQ(plain.resize(64), S_OK);
    ASSERT_EQ(trim.resize(64), S_OK);
    for (int i = 0; i < 64; ++i)
        plain[i] = trim[i] = i;
    ASSERT_EQ(trim.capacity, 64);
    while (trim.count > 10)
    {
        // Taking from the end keeps values 0 to 9 at their own indexes, which the last loop relies
        // on.
        trim.removeAt(trim.count - 1);
        plain.removeAt(plain.count - 1);
    }
    EXPECT_EQ(trim.capacity, 64);  // removals never trim
    EXPECT_EQ(trim.add(10), S_OK); // asks for 11 < 32: 48
    EXPECT_EQ(trim.capacity, 48);
    EXPECT_EQ(trim.add(11), S_OK); // 12 < 24: 36
    EXPECT_EQ(trim.capacity, 36);
    EXPECT_EQ(plain.add(10), S_OK);
    EXPECT_EQ(plain.capacity, 64);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(trim[i], i);
}

TEST(GrowArray, TrimmingFlavourGivesBackRightAfterGrowing)
{
    // From empty: 16, then each add that asks for under half trims to 3/4.
    TrimGrowArray<int> trim;
    std::vector<int> capacities;
    for (int i = 0; i < 20; ++i)
    {
        trim.add(i);
        capacities.push_back(trim.capacity);
    }
    // The second add asks for 2 of 16 and trims to 12, the third asks for 3 of 12 and trims to 9.
    // Asking for 10 doubles 9 to 18, and asking for 19 doubles that to 36.
    EXPECT_EQ(capacities,
              (std::vector<int>{16, 12, 9, 9, 9, 9, 9, 9, 9, 18, 18, 18, 18, 18, 18, 18, 18, 18, 36, 36}));
}

TEST(GrowArray, TrimmingReserveNeverCutsLiveElements)
{
    // Regression: a small reserve on a well-filled trimming array used to
    // shrink the block below the count.
    TrimGrowArray<int> trim;
    for (int i = 0; i < 60; ++i)
        trim.add(i);
    // The 60 adds leave a capacity of 72. Three quarters of that is 54, so trimming by the ratio
    // alone would cut off six live elements.
    EXPECT_EQ(trim.reserve(5), S_OK);
    EXPECT_GE(trim.capacity, trim.count);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(trim[i], i);
}

TEST(GrowArray, InsertRemoveAndIndexKeepOrder)
{
    GrowArray<int> a;
    for (int v : {1, 2, 3})
        a.add(v);
    EXPECT_EQ(a.insertAt(0, 0), S_OK);
    // An index equal to the count appends.
    EXPECT_EQ(a.insertAt(4, 4), S_OK);
    EXPECT_EQ(a.insertAt(2, 9), S_OK);
    EXPECT_EQ(a.insertAt(-1, 7), S_OK); // out of range: nothing
    EXPECT_EQ(a.insertAt(7, 7), S_OK);
    EXPECT_EQ(std::vector<int>(a.data, a.data + a.count), (std::vector<int>{0, 1, 9, 2, 3, 4}));
    a.removeAt(2);
    // Five elements remain, so 6 and -1 match nothing and change nothing.
    a.removeAt(6);
    a.removeAt(-1);
    EXPECT_EQ(std::vector<int>(a.data, a.data + a.count), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.indexOf(3), 3);
    EXPECT_EQ(a.indexOf(8), -1);
}

TEST(GrowArray, AddingAnOwnElementSurvivesTheReallocation)
{
    // Regression: the value is read after the block may have moved.
    GrowArray<int> a;
    for (int i = 0; i < 16; ++i)
        a.add(100 + i);
    ASSERT_EQ(a.capacity, 16);
    EXPECT_EQ(a.add(a[3]), S_OK); // grows to 32 while reading a[3]
    EXPECT_EQ(a[16], 103);
    // Fifteen more fill the block to exactly 32, which forces the next insert to reallocate.
    for (int i = 0; i < 15; ++i)
        a.add(i);
    ASSERT_EQ(a.capacity, 32);
    EXPECT_EQ(a.insertAt(1, a[5]), S_OK); // grows and shifts its own source
    EXPECT_EQ(a[1], 105);
    EXPECT_EQ(a[5], 104);
    EXPECT_EQ(a[6], 105);
}

TEST(GrowArray, CopiesAreDeep)
{
    GrowArray<int> a;
    for (int i = 0; i < 20; ++i)
        a.add(i);
    GrowArray<int> b(a);
    GrowArray<int> c;
    c.add(99);
    c = a;
    // Self-assignment must not free the block it is about to copy from.
    c = c;
    a[0] = 50;
    EXPECT_EQ(b.count, 20);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(c.count, 20);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[19], 19);
}
} // namespace
