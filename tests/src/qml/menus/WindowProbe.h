#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// What the main window asks of the application, recorded: the engine's quit
// requests (which do not quit), the addresses handed to the system browser,
// and a data folder whose settings.ini the test writes.
class WindowProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int quitCount READ quitCount NOTIFY changed)
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY changed)

public:
    explicit WindowProbe(QObject *parent = nullptr);
    ~WindowProbe() override;

    int quitCount() const { return m_quitCount; }
    QStringList openedUrls() const { return m_openedUrls; }

    void countQuit();

    // Makes the probe's folder the data folder and writes "help/baseUrl" to
    // its settings.ini; an empty value removes the key.
    Q_INVOKABLE void setHelpBaseUrl(const QString &value);
    Q_INVOKABLE void clear();

public slots:
    void openUrl(const QUrl &url);

signals:
    void changed();

private:
    QTemporaryDir m_dataFolder;
    int m_quitCount = 0;
    QStringList m_openedUrls;
};
