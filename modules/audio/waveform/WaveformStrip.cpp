#include "modules/audio/waveform/WaveformStrip.h"

#include "modules/library/waveform/WaveformCache.h"

#include <QMouseEvent>

#include <algorithm>
#include <limits>

WaveformStrip::WaveformStrip(QQuickItem *parent)
    : WaveformItemBase(parent)
{
}

void WaveformStrip::setCacheOnly(bool on)
{
    if (on == m_cacheOnly)
        return;
    m_cacheOnly = on;
    emit cacheOnlyChanged();
    startLoad();
}

void WaveformStrip::setPosition(double seconds)
{
    if (seconds == m_position)
        return;
    m_position = seconds;
    emit positionChanged();
    update();
}

void WaveformStrip::setPlaying(bool on)
{
    if (on == m_playing)
        return;
    m_playing = on;
    emit playingChanged();
    update();
}

void WaveformStrip::reload()
{
    startLoad();
}

bool WaveformStrip::mayLoad() const
{
    return !m_cacheOnly || WaveformCache::instance()->hasCachedWaveform(filePath());
}

double WaveformStrip::shownDuration() const
{
    return std::max(m_waveform.duration, 1e-9);
}

void WaveformStrip::mousePressEvent(QMouseEvent *event)
{
    const double w = width();
    const double seconds = m_waveform.duration > 0 && w > 0 ? m_waveform.duration * event->position().x() / w : 0.0;
    emit clicked(seconds);
    event->accept();
}

QList<WaveformRenderCore::Vertex> WaveformStrip::buildBody()
{
    const double w = width(), h = height();
    if (m_waveform.levels.isEmpty() || w <= 0 || h <= 0)
        return {};
    if (m_silent)
        return silentLine(w);
    const int level = WaveformRenderCore::selectLevel(m_waveform, static_cast<double>(m_waveform.totalSamples) / w);
    return WaveformRenderCore::buildBodyGeometry(m_waveform, level, 0, w, w / shownDuration(), h / 2, h / 2,
                                                 volumeLevel(), m_scheme);
}

QRectF WaveformStrip::playheadRect() const
{
    const double w = width();
    if (!m_playing || w <= 0 || m_waveform.duration <= 0)
        return {};
    const double x = w * m_position / shownDuration();
    return QRectF(QPointF(x - 0.75, 0), QPointF(x + 0.75, height()));
}

double WaveformStrip::cueX(double seconds) const
{
    if (width() <= 0 || m_waveform.duration <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    return width() * seconds / shownDuration();
}
