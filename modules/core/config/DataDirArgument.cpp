#include "modules/core/config/DataDirArgument.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace core {

namespace {

const QString kOption = QStringLiteral("--data-dir");

// Finds the first occurrence of the option after the program path. Later
// occurrences are ignored so a wrapper script cannot silently redirect the
// folder by appending its own.
bool findValue(const QStringList &arguments, QString *value)
{
    const QString withEquals = kOption + QLatin1Char('=');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == kOption) {
            *value = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            return true;
        }
        if (argument.startsWith(withEquals)) {
            *value = argument.mid(withEquals.size());
            return true;
        }
    }
    return false;
}

// Opening a real file is the only reliable test: permission bits, read-only
// mounts and pseudo file systems all answer it the same way.
bool acceptsWrites(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    probe.setAutoRemove(true);
    return probe.open();
}

} // namespace

DataDirResult resolveDataDirArgument(const QStringList &arguments)
{
    DataDirResult result;
    QString value;
    if (!findValue(arguments, &value))
        return result;
    result.present = true;

    // A missing value would otherwise swallow the next option as a folder name.
    if (value.isEmpty() || value.startsWith(QLatin1String("--"))) {
        result.error = QStringLiteral("--data-dir needs a folder path");
        return result;
    }

    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(value));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        result.error = QStringLiteral("cannot create the data folder %1").arg(folder);
        return result;
    }
    if (!acceptsWrites(folder)) {
        result.error = QStringLiteral("the data folder %1 is not writable").arg(folder);
        return result;
    }
    result.folder = folder;
    return result;
}

} // namespace core
