#pragma once

#include <QObject>
#include <QString>

// Runs the cued sequences. Until it is built no sequence plays, so none owns
// an output.
class SequenceManager : public QObject
{
    Q_OBJECT

public:
    explicit SequenceManager(QObject *parent = nullptr);

    // The name of the sequence that owns the output (a canvas id); empty
    // when none does.
    Q_INVOKABLE QString owningSequenceName(const QString &targetId) const;

signals:
    // An output became owned by a sequence or was released.
    void ownershipChanged();
};
