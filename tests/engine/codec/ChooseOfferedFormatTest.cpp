#include "engine/codec/ChooseOfferedFormat.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChooseOfferedFormat, PreferredThenFirstSoftwareThenFirstOffered)
{
    struct Case
    {
        const char *name;
        int preferred;
        std::vector<AVPixelFormat> offered; // without the terminator
        int expected;
    };
    const Case cases[] = {
        {"skips a hardware format", -1, {AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_NV12}, AV_PIX_FMT_NV12},
        {"only hardware formats", -1, {AV_PIX_FMT_VAAPI, AV_PIX_FMT_CUDA}, AV_PIX_FMT_VAAPI},
        {"preferred when offered", AV_PIX_FMT_YUV420P, {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}, AV_PIX_FMT_YUV420P},
        {"preferred hardware format", AV_PIX_FMT_VAAPI, {AV_PIX_FMT_NV12, AV_PIX_FMT_VAAPI}, AV_PIX_FMT_VAAPI},
        {"preferred not offered", AV_PIX_FMT_YUV420P, {AV_PIX_FMT_VAAPI, AV_PIX_FMT_P010LE}, AV_PIX_FMT_P010LE},
        {"empty list", AV_PIX_FMT_YUV420P, {}, -1},
    };
    for (const Case &c : cases) {
        std::vector<AVPixelFormat> list = c.offered;
        list.push_back(AV_PIX_FMT_NONE);
        EXPECT_EQ(codec::detail::chooseOfferedFormat(c.preferred, reinterpret_cast<const int *>(list.data())),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(codec::detail::chooseOfferedFormat(-1, nullptr), -1);
}

} // namespace
