#pragma once

#include <QString>

#include <QtGlobal>

// How far ahead each sync group and output must run for its outputs'
// latency offsets, in nanoseconds; for the canvas runtime.
class OutputLeadSource
{
public:
    virtual ~OutputLeadSource();

    virtual qint64 syncGroupLeadNs(const QString &groupId) const = 0;
    virtual qint64 leadForOutputNs(const QString &outputId) const = 0;
    virtual qint64 syncGroupTrimSpanNs(const QString &groupId) const = 0;
};
