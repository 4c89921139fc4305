#pragma once

#include "modules/core/persistence/ImportIssue.h"

#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>

class RefPolicy;
class SectionRoles;

// The one reader and writer of the hot-button tables of arena.db: the grid
// row, the pages and the buttons with their buses, sources, source targets,
// overlay directives and triggers. It speaks the JSON forms of the grid, the
// pages and the buttons. A short-lived value without state of its own: make
// one over the arena connection for each job, on that
// connection's thread.
//
// Writes are all or nothing: false means the store is as it was. References
// to rows that do not exist never fail a save; they are cleared or dropped
// and recorded (see saveButton).
class HotButtonRepository
{
public:
    // roles and issues may be null; neither is owned.
    HotButtonRepository(QSqlDatabase db, const SectionRoles *roles, QList<ImportIssue> *issues);

    // Empty when no grid row is stored (or the read fails).
    QJsonObject loadGrid() const;
    // Missing keys take the stored defaults: 5 by 5, one page, an 800 ms
    // fade, time size 10, no pause button.
    bool saveGrid(const QJsonObject &grid);

    // Every page, by ascending page number.
    QList<QJsonObject> loadPages() const;
    // Upserts the pages given; pages not in the list stay.
    bool savePages(const QList<QJsonObject> &pages);
    // Deletes the page and its slots, then moves every later page and slot
    // down by one page, in every hot-button table. page counts from 1.
    bool removePage(int page, int slotsPerPage);
    bool removeAllPages();

    // Every stored button, by ascending slot. Loading checks no reference.
    QList<QJsonObject> loadButtons() const;
    // Upserts the button and rewrites all its child rows.
    bool saveButton(const QJsonObject &button);
    // All of them or none.
    bool saveButtons(const QList<QJsonObject> &buttons);
    bool removeButton(int slot);
    bool removeAllButtons();

private:
    bool insertBuses(int slot, const QJsonObject &button, RefPolicy &policy);
    bool insertSources(int slot, const QJsonObject &button, RefPolicy &policy);
    bool insertTargets(int slot, int sourceIndex, const QJsonObject &source, RefPolicy &policy);
    bool insertDirectives(int slot, const QJsonObject &button, RefPolicy &policy);
    bool insertTriggers(int slot, const QJsonObject &button);

    QSqlDatabase m_db;
    const SectionRoles *m_roles = nullptr;
    QList<ImportIssue> *m_issues = nullptr;
};
