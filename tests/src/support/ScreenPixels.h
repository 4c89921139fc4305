#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Pixels of the X display as FFmpeg's screen grabber reads them
// (`ffmpeg -f x11grab -draw_mouse 0`), one grabber process per point, each
// sample stamped on the steady clock when it arrives. The grabbers run from
// start() to stop() (or destruction); only the processes started here are
// ended, by their ids.
class ScreenPixels
{
public:
    struct Sample
    {
        std::int64_t atNs = 0; // steady clock
        int r = 0;
        int g = 0;
        int b = 0;
    };

    ScreenPixels();
    ~ScreenPixels();
    ScreenPixels(const ScreenPixels &) = delete;
    ScreenPixels &operator=(const ScreenPixels &) = delete;

    // On the display named by $DISPLAY, `fps` grabs per second. False with
    // the reason when a grabber cannot start.
    bool start(const QList<QPoint> &points, int fps, QString *error = nullptr);
    void stop();

    // Every sample of point `index` so far, in order.
    std::vector<Sample> samples(int index) const;
    // The newest sample of the point; atNs 0 before the first.
    Sample latest(int index) const;

    static std::int64_t nowNs();
    static bool isRed(const Sample &s) { return s.r > 160 && s.g < 100 && s.b < 100; }
    static bool isGreen(const Sample &s) { return s.g > 160 && s.r < 100 && s.b < 100; }
    static bool isBlue(const Sample &s) { return s.b > 160 && s.r < 100 && s.g < 100; }
    static bool isWhite(const Sample &s) { return s.r > 200 && s.g > 200 && s.b > 200; }
    // Which second of a colour clip the sample shows: 0 red, 1 green,
    // 2 blue, 3 white, -1 none of them.
    static int clipSecond(const Sample &s);

private:
    struct Grabber;
    std::vector<std::unique_ptr<Grabber>> m_grabbers;
};
