// For GoogleTest tests: a headless device whose test fails when something
// still holds the device once the test lets it go.
#pragma once

#include "headless_device.h"

#include <gtest/gtest.h>

class CCheckedDevice : public CHeadlessDevice
{
  public:
    using CHeadlessDevice::CHeadlessDevice;
    ~CCheckedDevice() { EXPECT_EQ(Close(), 0u) << "the device outlived its last release"; }
};
