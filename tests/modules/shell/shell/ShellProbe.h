#pragma once

#include <QObject>
#include <QString>

class ControlManager;
class PatchViewModel;

// What the shell suites change and read of the feature singletons the
// windows use: the patch bay's problem count, the key image style the main
// window hands to external control.
class ShellProbe : public QObject
{
    Q_OBJECT

public:
    explicit ShellProbe(PatchViewModel *patch, ControlManager *control);

    Q_INVOKABLE void setPatchProblems(int count);
    // "<changes> <font> <accent> <action surface> <strip>".
    Q_INVOKABLE QString keyImageStyle() const;

private:
    PatchViewModel *m_patch;
    ControlManager *m_control;
};
