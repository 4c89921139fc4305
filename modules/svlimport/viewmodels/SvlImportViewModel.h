#pragma once

#include <QObject>

// The import of the earlier product's data. Until the import is built it
// finds nothing to import.
class SvlImportViewModel : public QObject
{
    Q_OBJECT

public:
    explicit SvlImportViewModel(QObject *parent = nullptr);

    // Looks for the earlier product's data and loads its preview; with
    // nothing found the preview stays empty.
    Q_INVOKABLE void detect();

signals:
    void changed();
};
