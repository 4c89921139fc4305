#include "LogCapture.h"

LogCapture::LogCapture()
{
    logging::setLogSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    logging::setLogSink(nullptr, nullptr);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<LogCapture::Line> LogCapture::lines(const std::string &tag) const
{
    std::vector<Line> matching;
    for (Line &line : lines()) {
        if (line.tag == tag)
            matching.push_back(std::move(line));
    }
    return matching;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void LogCapture::sink(void *userData, logging::Level level, const char *tag, const char *text)
{
    auto *self = static_cast<LogCapture *>(userData);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.push_back({level, tag, text});
}
