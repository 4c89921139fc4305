#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Where tests leave files for people to look at (screenshots), reached from
// QML as the singleton Artifacts of the module HvxTest. The folder is
// test-artifacts/screenshots in the build folder (HVX_BUILD_DIR).
class TestArtifacts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The path to save a screenshot of that file name to; the folder is
    // created. A name with a folder part is refused with a warning, which
    // fails the test that asked.
    Q_INVOKABLE QString screenshotPath(const QString &fileName);

    // Every screenshot path handed out in this run that holds a file.
    static QStringList savedScreenshots();
};
