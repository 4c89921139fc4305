#include "modules/library/work/Job.h"

#include <QCoreApplication>

QString Job::lengthPrefixed(const QString &text)
{
    return QStringLiteral("%1:%2").arg(text.size()).arg(text);
}

QString Job::dedupKey() const
{
    QString key = lengthPrefixed(QString::number(kind));
    if (isIndexing())
        key += lengthPrefixed(directoryId) + lengthPrefixed(relativePath);
    else
        key += lengthPrefixed(entryId);
    return key;
}

QString Job::label() const
{
    if (isIndexing())
        return relativePath.isEmpty() ? absolutePath : relativePath;
    const QString fileName = filePath.mid(filePath.lastIndexOf(QLatin1Char('/')) + 1);
    switch (kind) {
    case Thumbnail:
    case Analyze:
    case Playability:
        return fileName;
    case Optimize:
        return QCoreApplication::translate("Job", "Optimizing %1").arg(fileName);
    default:
        return QString();
    }
}

void Job::registerMetaTypes()
{
    qRegisterMetaType<Job>("Job");
    qRegisterMetaType<QList<Job>>("QList<Job>");
}
