#pragma once

#include <QObject>
#include <QString>

// The patch bay of the active venue as the settings read it. Until the patch
// bay is built it reports no problem and no venue, and removes nothing.
class PatchViewModel : public QObject
{
    Q_OBJECT
    // Missing outputs plus show items that play nowhere.
    Q_PROPERTY(int problemCount READ problemCount NOTIFY problemCountChanged)
    Q_PROPERTY(QString venueName READ venueName NOTIFY venueNameChanged)

public:
    explicit PatchViewModel(QObject *parent = nullptr);

    int problemCount() const { return m_problemCount; }
    QString venueName() const { return m_venueName; }

    // What the patch bay will count; for the screens' own tests until then.
    void setProblemCount(int count);
    void setVenueName(const QString &name);

    Q_INVOKABLE void removeOutput(const QString &outputId);

signals:
    void problemCountChanged();
    void venueNameChanged();

private:
    int m_problemCount = 0;
    QString m_venueName;
};
