#pragma once

#include <QMetaObject>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

// The Logs view over the log model: filters its rows by level, module,
// category, tag and text, shows the newest row first, and offers the modules
// and categories seen so far as filter choices. Lives on the GUI thread.
//
// The owner connects the log model's rowsInserted to onSourceRowsInserted();
// rows that were there before that are not scanned for choices.
class LogFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList filterLevel READ filterLevel WRITE setFilterLevel NOTIFY filterLevelChanged)
    Q_PROPERTY(QStringList filterModule READ filterModule WRITE setFilterModule NOTIFY filterModuleChanged)
    Q_PROPERTY(QStringList filterCategory READ filterCategory WRITE setFilterCategory NOTIFY filterCategoryChanged)
    Q_PROPERTY(QString filterContext READ filterContext WRITE setFilterContext NOTIFY filterContextChanged)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
    Q_PROPERTY(bool filtered READ filtered NOTIFY filteredChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(QStringList levelOptions READ levelOptions CONSTANT)
    Q_PROPERTY(QStringList availableModules READ availableModules NOTIFY availableModulesChanged)
    Q_PROPERTY(QStringList availableCategories READ availableCategories NOTIFY availableCategoriesChanged)

public:
    explicit LogFilterProxyModel(QObject *parent = nullptr);

    // Empty lists and strings mean "no filter".
    QStringList filterLevel() const { return m_filterLevel; }
    void setFilterLevel(const QStringList &levels);
    QStringList filterModule() const { return m_filterModule; }
    void setFilterModule(const QStringList &modules);
    QStringList filterCategory() const { return m_filterCategory; }
    void setFilterCategory(const QStringList &categories);
    QString filterContext() const { return m_filterContext; }
    void setFilterContext(const QString &context);
    QString filterText() const { return m_filterText; }
    void setFilterText(const QString &text);

    bool filtered() const { return m_filtered; }
    QString countText() const { return m_countText; }
    QStringList levelOptions() const;
    QStringList availableModules() const { return m_availableModules; }
    QStringList availableCategories() const { return m_availableCategories; }

    Q_INVOKABLE void clearFilters();
    // The word a level is shown as: "Debug", "Info", "Warning" or "Error";
    // anything else comes back unchanged.
    Q_INVOKABLE static QString levelLabel(const QString &raw);
    // Puts the system line and the shown rows, oldest first, on the clipboard.
    Q_INVOKABLE void copyForSupport();

    // header, a line feed, then one line per shown row, oldest first.
    QString supportText(const QString &header) const;

    void setSourceModel(QAbstractItemModel *source) override;

public slots:
    void onSourceRowsInserted(const QModelIndex &parent, int first, int last);

signals:
    void filterLevelChanged();
    void filterModuleChanged();
    void filterCategoryChanged();
    void filterContextChanged();
    void filterTextChanged();
    void filteredChanged();
    void countTextChanged();
    void availableModulesChanged();
    void availableCategoriesChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void refreshDerived();
    void resetAvailable();

    QMetaObject::Connection m_sourceResetConnection;
    QStringList m_filterLevel;
    QStringList m_filterModule;
    QStringList m_filterCategory;
    QString m_filterContext;
    QString m_filterText;
    bool m_filtered = false;
    QString m_countText;
    QSet<QString> m_seenModules;
    QSet<QString> m_seenCategories;
    QStringList m_availableModules;
    QStringList m_availableCategories;
};
