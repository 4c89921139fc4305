#include "modules/audio/waveform/WaveformView.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kReportTolerance = 0.5; // seconds a report may stray from the prediction
constexpr double kZoomStep = 1.3;
constexpr double kWheelStep = 1.15;
} // namespace

WaveformView::WaveformView(QQuickItem *parent)
    : WaveformItemBase(parent)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setAcceptHoverEvents(false);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &WaveformView::recompute);
}

WaveformView::~WaveformView()
{
    dropConnections();
    m_timer.stop();
}

void WaveformView::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

void WaveformView::dropConnections()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

void WaveformView::setAudio(QObject *audio)
{
    if (audio == m_audio)
        return;
    dropConnections();
    m_audio = audio;
    if (audio) {
        const auto link = [&](const char *signal, const char *slot) {
            const QMetaObject::Connection c = connect(audio, signal, this, slot);
            if (c)
                m_connections.append(c);
        };
        link(SIGNAL(positionChanged()), SLOT(onAudioPositionChanged()));
        link(SIGNAL(stateChanged()), SLOT(onAudioStateChanged()));
        link(SIGNAL(seeked()), SLOT(onAudioSeeked()));
        link(SIGNAL(lengthChanged()), SLOT(onAudioLengthChanged()));
    }
    emit audioChanged();
    emit durationChanged();
    reattach();
}

bool WaveformView::audioPlaying() const
{
    return m_audio && m_audio->property("isPlaying").toBool();
}

double WaveformView::audioNumber(const char *name) const
{
    return m_audio ? m_audio->property(name).toDouble() : 0.0;
}

double WaveformView::duration() const
{
    return std::max(m_waveform.duration, audioNumber("length"));
}

void WaveformView::setPixelsPerSecond(double pps)
{
    pps = std::clamp(pps, kMinPixelsPerSecond, kMaxPixelsPerSecond);
    if (pps == m_pixelsPerSecond)
        return;
    m_pixelsPerSecond = pps;
    emit pixelsPerSecondChanged();
    markBodyDirty();
}

void WaveformView::setScrollSeconds(double seconds)
{
    seconds = std::clamp(seconds, 0.0, std::max(0.0, duration() - width() / m_pixelsPerSecond));
    if (seconds == m_scrollSeconds)
        return;
    m_scrollSeconds = seconds;
    emit scrollSecondsChanged();
    markBodyDirty();
}

void WaveformView::setCueSetMode(bool on)
{
    if (on == m_cueSetMode)
        return;
    m_cueSetMode = on;
    emit cueSetModeChanged();
}

void WaveformView::setLatencyCompensationMs(double ms)
{
    ms = std::max(ms, 0.0);
    if (std::fabs(ms - m_latencyMs) < 1e-6)
        return;
    m_latencyMs = ms;
    emit latencyCompensationMsChanged();
    recompute();
}

void WaveformView::reattach()
{
    m_anchored = false;
    if (audioPlaying()) {
        m_anchorPosition = audioNumber("position");
        m_anchorTime = m_clock();
        m_anchored = true;
        recompute();
        m_timer.start();
    } else {
        m_timer.stop();
        recompute();
    }
}

void WaveformView::recompute()
{
    const double length = duration();
    double p = 0.0;
    if (m_audio) {
        p = audioNumber("position");
        if (audioPlaying() && m_anchored)
            p = m_anchorPosition + static_cast<double>(m_clock() - m_anchorTime) / 1000.0;
    }
    if (m_latencyMs > 0)
        p -= m_latencyMs / 1000.0;
    if (p > length && length > 0)
        p = length;
    if (p < 0)
        p = 0;
    if (std::fabs(p - m_shown) > 1e-4) {
        m_shown = p;
        emit positionChanged();
    }
    update();
}

void WaveformView::onAudioPositionChanged()
{
    if (audioPlaying() && m_anchored) {
        const double predicted = m_anchorPosition + static_cast<double>(m_clock() - m_anchorTime) / 1000.0;
        if (std::fabs(audioNumber("position") - predicted) <= kReportTolerance)
            return;
    }
    reattach();
}

void WaveformView::onAudioStateChanged()
{
    reattach();
}

void WaveformView::onAudioSeeked()
{
    reattach();
}

void WaveformView::onAudioLengthChanged()
{
    emit durationChanged();
    recompute();
}

void WaveformView::loadFinished()
{
    reattach();
}

double WaveformView::scrollOffset() const
{
    const double w = width();
    const double content = duration() * m_pixelsPerSecond;
    if (w >= content)
        return 0.0;
    if (audioPlaying())
        return std::clamp(m_shown * m_pixelsPerSecond - w / 2, 0.0, content - w);
    return std::clamp(m_scrollSeconds * m_pixelsPerSecond, 0.0, std::max(0.0, content - w));
}

double WaveformView::secondsAtX(double x) const
{
    if (m_pixelsPerSecond <= 0)
        return 0.0;
    return (scrollOffset() + x) / m_pixelsPerSecond;
}

void WaveformView::zoomBy(double factor, double anchorSeconds)
{
    const double oldPps = m_pixelsPerSecond;
    const double oldOffset = scrollOffset();
    const double newPps = std::clamp(oldPps * factor, kMinPixelsPerSecond, kMaxPixelsPerSecond);
    if (newPps != m_pixelsPerSecond) {
        m_pixelsPerSecond = newPps;
        emit pixelsPerSecondChanged();
    }
    if (!audioPlaying())
        setScrollSeconds(anchorSeconds - (anchorSeconds * oldPps - oldOffset) / newPps);
    markBodyDirty();
}

void WaveformView::zoomIn()
{
    zoomBy(kZoomStep, secondsAtX(width() / 2));
}

void WaveformView::zoomOut()
{
    zoomBy(1.0 / kZoomStep, secondsAtX(width() / 2));
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    const double t = secondsAtX(event->position().x());
    if (m_cueSetMode) {
        emit cuePlaceRequested(t);
    } else {
        emit seekRequested(t);
        m_dragging = true;
    }
    event->accept();
}

void WaveformView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging && !m_cueSetMode)
        emit seekRequested(secondsAtX(event->position().x()));
    event->accept();
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    event->accept();
}

void WaveformView::wheelEvent(QWheelEvent *event)
{
    const double anchor = secondsAtX(event->position().x());
    zoomBy(event->angleDelta().y() > 0 ? kWheelStep : 1.0 / kWheelStep, anchor);
    event->accept();
}

QSGNode *WaveformView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *data)
{
    m_paintOffset = scrollOffset();
    const double w = width();
    if (m_paintOffset < m_coveredStart || m_paintOffset + w > m_coveredEnd)
        m_bodyDirty = true;
    return WaveformItemBase::updatePaintNode(old, data);
}

QList<WaveformRenderCore::Vertex> WaveformView::buildBody()
{
    const double w = width(), h = height();
    const double pps = m_pixelsPerSecond;
    const double content = duration() * pps;
    if (m_waveform.levels.isEmpty() || w <= 0 || h <= 0) {
        m_coveredStart = m_coveredEnd = 0.0;
        return {};
    }
    if (m_silent) {
        m_coveredStart = 0.0;
        m_coveredEnd = content;
        return silentLine(content);
    }
    const int level = WaveformRenderCore::selectLevel(m_waveform, m_waveform.sampleRate / pps);
    m_coveredStart = std::max(m_paintOffset - w, 0.0);
    m_coveredEnd = std::min(m_paintOffset + 2 * w, content);
    return WaveformRenderCore::buildBodyGeometry(m_waveform, level, m_coveredStart, m_coveredEnd, pps, h / 2, h / 2,
                                                 volumeLevel(), m_scheme);
}

QRectF WaveformView::playheadRect() const
{
    const double w = width(), h = height();
    const double x = m_shown * m_pixelsPerSecond - m_paintOffset;
    if (h <= 0 || w <= 0 || m_waveform.levels.isEmpty() || x < 0 || x > w)
        return {};
    return QRectF(QPointF(x - 1, 0), QPointF(x + 1, h));
}

double WaveformView::cueX(double seconds) const
{
    return seconds * m_pixelsPerSecond;
}
