#include "modules/library/models/LibraryValues.h"

#include "modules/library/LibraryLogging.h"

#include <QSqlError>
#include <QSqlQuery>

namespace library {

QDateTime currentTime()
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
}

QString isoText(const QDateTime &time)
{
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

QVariant isoOrNull(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toString(Qt::ISODate)) : QVariant();
}

QDateTime parseIso(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString iso = text;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    return QDateTime::fromString(iso, Qt::ISODate);
}

QDateTime parseIso(const QVariant &value)
{
    return value.isNull() ? QDateTime() : parseIso(value.toString());
}

QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

bool runWrite(QSqlQuery &query, const char *failure)
{
    const bool ok = query.exec();
    if (!ok)
        qCWarning(svlLibraryModel).noquote() << failure << query.lastError().text();
    query.finish();
    return ok;
}

} // namespace library
