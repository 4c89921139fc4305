#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

// One canvas target of the item being edited: the whole canvas, or zones on
// it by section id.
struct PlaysOnCanvas
{
    QString canvasId;
    bool whole = false;
    QSet<QString> sectionIds;
};

// One audio bus target.
struct PlaysOnBus
{
    QString id;
    QString name;
};

// The "plays on" lines of an editor, from the canvas configuration's target
// rows: one entry per canvas target ("name", "kind", "sub", "board",
// "sections"), then one per bus (each bus once). Canvas targets whose canvas
// is gone, or whose zones are all unsized, give no line. `markWholeBoard`
// adds "Whole board" to a whole LED canvas.
QList<QVariant> playsOnEntries(const QList<QVariant> &rows, const QList<PlaysOnCanvas> &canvases,
                               const QList<PlaysOnBus> &buses, bool markWholeBoard);
