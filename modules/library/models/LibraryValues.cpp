#include "modules/library/models/LibraryValues.h"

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

} // namespace library
