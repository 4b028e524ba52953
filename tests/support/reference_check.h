// For GoogleTest tests: a frame compared with its reference image (see
// reference_frame.h). With ENGINE_UPDATE_REFERENCE set the frame is written
// as the new reference instead (into the source tree; check it by eye).
#pragma once

#include "reference_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A frame may differ from its reference by 3 per channel, and in 0.5 % of
// its pixels (edges may fall either way); a frame that differs more is
// written to "<name>.ppm" in the test's folder.
inline void CompareWithReference(const std::string& referencePath, const char* name,
                                 const std::vector<uint32_t>& frame, UINT width, UINT height)
{
    if (std::getenv("ENGINE_UPDATE_REFERENCE"))
    {
        ASSERT_TRUE(WritePpm(referencePath, frame, width, height)) << referencePath;
        return;
    }
    const std::vector<uint32_t> reference = ReadPpm(referencePath, width, height);
    ASSERT_EQ(reference.size(), frame.size()) << "cannot read " << referencePath;
    const size_t off = CountDifferentPixels(frame, reference, 3);
    EXPECT_LE(off, frame.size() / 200) << name << ": " << off << " pixels differ; the frame is written to "
                                       << name << ".ppm in the test's folder";
    if (off > frame.size() / 200)
        WritePpm(std::string(name) + ".ppm", frame, width, height);
}
