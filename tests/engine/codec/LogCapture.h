#pragma once

#include "engine/logging/Log.h"

#include <mutex>
#include <string>
#include <vector>

// Collects engine log lines for the lifetime of the object (any thread may
// log) and restores the default sink afterwards.
class LogCapture
{
public:
    struct Line
    {
        logging::Level level;
        std::string tag;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<Line> lines() const;
    // Only the lines logged under `tag`.
    std::vector<Line> lines(const std::string &tag) const;
    void clear();

private:
    static void sink(void *userData, logging::Level level, const char *tag, const char *text);

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};
