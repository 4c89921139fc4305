#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// The external controllers at run time. Until controllers are built none is
// connected; the style of keypad key images is kept for the keypads to come.
class ControlManager : public QObject
{
    Q_OBJECT

public:
    struct KeyImageStyle
    {
        QString fontFamily;
        QColor accent;
        QColor actionSurface;
        QColor strip;
    };

    explicit ControlManager(QObject *parent = nullptr);

    // The font and colours keypad key images are drawn with, applied at once
    // to every open keypad.
    Q_INVOKABLE void setKeyImageStyle(const QString &fontFamily, const QColor &accent, const QColor &actionSurface,
                                      const QColor &strip);

    KeyImageStyle keyImageStyle() const { return m_keyImageStyle; }
    // How often the style was set this run.
    int keyImageStyleChanges() const { return m_keyImageStyleChanges; }

private:
    KeyImageStyle m_keyImageStyle;
    int m_keyImageStyleChanges = 0;
};
