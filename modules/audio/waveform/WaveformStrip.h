#pragma once

#include "modules/audio/waveform/WaveformItemBase.h"

#include <QtQml/qqmlregistration.h>

// The whole track drawn into the item's width, with an optional playhead
// and cue lines; a click asks to seek (the strip does not seek itself). In
// cache-only mode it shows only what the library already analysed.
class WaveformStrip : public WaveformItemBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool cacheOnly READ cacheOnly WRITE setCacheOnly NOTIFY cacheOnlyChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)

public:
    explicit WaveformStrip(QQuickItem *parent = nullptr);

    bool cacheOnly() const { return m_cacheOnly; }
    void setCacheOnly(bool on);
    double position() const { return m_position; }
    void setPosition(double seconds);
    double duration() const { return m_waveform.duration; }
    bool playing() const { return m_playing; }
    void setPlaying(bool on);

    Q_INVOKABLE void reload();

signals:
    void cacheOnlyChanged();
    void positionChanged();
    void playingChanged();
    void clicked(double seconds);

protected:
    bool mayLoad() const override;
    void mousePressEvent(QMouseEvent *event) override;
    QList<WaveformRenderCore::Vertex> buildBody() override;
    QRectF playheadRect() const override;
    double cueX(double seconds) const override;

private:
    double shownDuration() const;

    bool m_cacheOnly = false;
    double m_position = 0.0;
    bool m_playing = false;
};
