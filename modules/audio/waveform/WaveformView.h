#pragma once

#include "modules/audio/waveform/WaveformItemBase.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The zoomable, scrolling lane of the waveform editor. Follows a playing
// audio object with a playhead smoothed between its position reports and
// kept in the middle while it plays; clicks and drags become seek or
// cue-placing requests that the screen carries out.
class WaveformView : public WaveformItemBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *audio READ audio WRITE setAudio NOTIFY audioChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double pixelsPerSecond READ pixelsPerSecond WRITE setPixelsPerSecond NOTIFY pixelsPerSecondChanged)
    Q_PROPERTY(double minPixelsPerSecond READ minPixelsPerSecond CONSTANT)
    Q_PROPERTY(double maxPixelsPerSecond READ maxPixelsPerSecond CONSTANT)
    Q_PROPERTY(double scrollSeconds READ scrollSeconds WRITE setScrollSeconds NOTIFY scrollSecondsChanged)
    Q_PROPERTY(bool cueSetMode READ cueSetMode WRITE setCueSetMode NOTIFY cueSetModeChanged)
    Q_PROPERTY(double latencyCompensationMs READ latencyCompensationMs WRITE setLatencyCompensationMs
                   NOTIFY latencyCompensationMsChanged)

public:
    static constexpr double kMinPixelsPerSecond = 2.0;
    static constexpr double kMaxPixelsPerSecond = 4000.0;

    explicit WaveformView(QQuickItem *parent = nullptr);
    ~WaveformView() override;

    QObject *audio() const { return m_audio; }
    void setAudio(QObject *audio);
    double position() const { return m_shown; }
    double duration() const;
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    void setPixelsPerSecond(double pps);
    double minPixelsPerSecond() const { return kMinPixelsPerSecond; }
    double maxPixelsPerSecond() const { return kMaxPixelsPerSecond; }
    double scrollSeconds() const { return m_scrollSeconds; }
    void setScrollSeconds(double seconds);
    bool cueSetMode() const { return m_cueSetMode; }
    void setCueSetMode(bool on);
    double latencyCompensationMs() const { return m_latencyMs; }
    void setLatencyCompensationMs(double ms);

    Q_INVOKABLE void zoomBy(double factor, double anchorSeconds);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE double secondsAtX(double x) const;

    // Wall-clock milliseconds since the epoch; tests step their own clock.
    void setClock(std::function<qint64()> clock);
    // The scroll offset in pixels that painting uses.
    double scrollOffset() const;

signals:
    void audioChanged();
    void positionChanged();
    void pixelsPerSecondChanged();
    void scrollSecondsChanged();
    void cueSetModeChanged();
    void latencyCompensationMsChanged();
    void seekRequested(double seconds);
    void cuePlaceRequested(double seconds);

private slots:
    void onAudioPositionChanged();
    void onAudioStateChanged();
    void onAudioSeeked();
    void onAudioLengthChanged();

protected:
    void loadFinished() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    QList<WaveformRenderCore::Vertex> buildBody() override;
    QRectF playheadRect() const override;
    double cueX(double seconds) const override;
    double contentOffset() const override { return m_paintOffset; }

private:
    bool audioPlaying() const;
    double audioNumber(const char *name) const;
    void reattach();
    void recompute();
    void dropConnections();

    QPointer<QObject> m_audio;
    QList<QMetaObject::Connection> m_connections;
    double m_pixelsPerSecond = 100.0;
    double m_scrollSeconds = 0.0;
    bool m_cueSetMode = false;
    double m_latencyMs = 0.0;
    double m_shown = 0.0;
    double m_anchorPosition = 0.0;
    qint64 m_anchorTime = 0;
    bool m_anchored = false;
    bool m_dragging = false;
    double m_coveredStart = 0.0;
    double m_coveredEnd = 0.0;
    double m_paintOffset = 0.0;
    QTimer m_timer;
    std::function<qint64()> m_clock;
};
