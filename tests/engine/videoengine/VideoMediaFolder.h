#pragma once

#include "tests/engine/codec/support/MediaFixtures.h"
#include "tests/engine/videoengine/support/VideoMedia.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include <memory>
#include <string>

namespace videotest {

// The media every source test plays, written once per test executable.
struct VideoMediaFolder
{
    static VideoMediaFolder &get()
    {
        static VideoMediaFolder folder;
        return folder;
    }

    std::string clip10; // 10 s, 25 fps, H.264 + AAC, flash and beep at 2.000 s
    std::string clip2;  // 2 s, 25 fps, H.264 + AAC, flash and beep at 1.000 s
    std::string still;  // PNG
    std::string interlaced; // 1 s MPEG-2, interlaced, no sound
    std::string audioOnly;  // WAV
    std::string error;

private:
    VideoMediaFolder()
    {
        // One decoding thread per decoder: FFmpeg's own frame threads hand
        // buffers over through atomics of uninstrumented libraries, which a
        // thread sanitizer cannot follow. The threads under test are ours.
        av_cpu_force_count(1);
        clip10 = folder.file("ten-seconds.mp4");
        clip2 = folder.file("two-seconds.mp4");
        still = folder.file("still.png");
        interlaced = folder.file("interlaced.mp4");
        audioOnly = folder.file("sound.wav");

        videomedia::ClipSpec ten;
        videomedia::ClipSpec two;
        two.durationMs = 2'000;
        two.flashAtMs = 1'000;
        videomedia::ClipSpec mpeg2;
        mpeg2.codec = videomedia::VideoCodec::Mpeg2Interlaced;
        mpeg2.durationMs = 1'000;
        mpeg2.audio = false;
        mpeg2.flashAtMs = -1;
        const bool made = videomedia::writeClip(clip10, ten, &error) && videomedia::writeClip(clip2, two, &error) &&
                          videomedia::writePng(still, 64, 48, &error) &&
                          videomedia::writeClip(interlaced, mpeg2, &error) &&
                          videomedia::writeAudioOnly(audioOnly, 1'000, &error);
        if (!made && error.empty())
            error = "media could not be written";
    }

    fixtures::TempFolder folder;
};

} // namespace videotest
