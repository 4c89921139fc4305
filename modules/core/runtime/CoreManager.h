#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The main window's page selection, the active venue's name shown in the
// shell, and the restart of the application.
class CoreManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int currentView READ currentView WRITE setCurrentView NOTIFY currentViewChanged)
    Q_PROPERTY(QString activeVenueName READ activeVenueName WRITE setActiveVenueName
                   NOTIFY activeVenueNameChanged)

public:
    // The main window's pages. currentView is a plain integer and also takes
    // pages without a name here (5 is the overlays page).
    enum View {
        SlotsView = 0,
        ShowsView = 1,
        RibbonView = 2,
        LibraryView = 3,
        SettingsView = 4,
    };
    Q_ENUM(View)

    // Starts a detached process of program with arguments in the working
    // folder; true when it started.
    using ProcessStarter = std::function<bool(const QString &program, const QStringList &arguments,
                                              const QString &workingDirectory)>;

    explicit CoreManager(QObject *parent = nullptr);
    ~CoreManager() override;

    int currentView() const;
    void setCurrentView(int view);
    QString activeVenueName() const;
    void setActiveVenueName(const QString &name);

    // Replaces how the successor of a restart is started (tests).
    void setProcessStarter(ProcessStarter starter);

    // Asks for this program to run again with the same arguments: the
    // successor is recorded and restartRequested emitted, on which the main
    // window quits at once. The successor starts only after this console's
    // teardown has closed the stores and freed the data folder
    // (startRequestedSuccessor), so the two never overlap.
    Q_INVOKABLE void restart();

    // Starts the successor a restart asked for, if any, and forgets it. The
    // entry point calls it last, after teardown; a successor that cannot be
    // started is logged, and the program ends without one.
    static void startRequestedSuccessor();

public slots:
    void toggleView();

signals:
    void currentViewChanged();
    void activeVenueNameChanged();
    void restartRequested();

private:
    int m_currentView = 0;
    QString m_activeVenueName;
    ProcessStarter m_startProcess;
};
