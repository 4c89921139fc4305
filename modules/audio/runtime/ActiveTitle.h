#pragma once

#include <QObject>
#include <QPointer>

// One title playing on a bus strip: the playback handle that offers its
// text and time left, and the owner that gives it its look. Either reads
// null once its object is gone.
class ActiveTitle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *track READ track CONSTANT)
    Q_PROPERTY(QObject *styling READ styling CONSTANT)

public:
    ActiveTitle(QObject *track, QObject *styling, QObject *parent = nullptr);

    QObject *track() const { return m_track.data(); }
    QObject *styling() const { return m_styling.data(); }

private:
    const QPointer<QObject> m_track;
    const QPointer<QObject> m_styling;
};
