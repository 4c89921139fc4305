#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// What the library shows in the sponsor column of an entry. Proof of play
// implements it; the library's list models hold it through a guarded pointer,
// since it may be absent or go away.
class MediaSponsorSummary : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using QObject::QObject;
    ~MediaSponsorSummary() override;

    Q_INVOKABLE virtual QString summaryFor(const QString &mediaEntryId) const = 0;

signals:
    // The summary of one entry changed.
    void summaryChanged(const QString &mediaEntryId);
    // Any or all summaries may have changed.
    void summaryAllChanged();
};
