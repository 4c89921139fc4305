#include "TextDiff.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kContext = 2;

enum class Op { Same, Removed, Added };

struct Step
{
    Op op;
    qsizetype expectedLine; // index into the expected lines (Same, Removed)
    qsizetype actualLine;   // index into the actual lines (Same, Added)
};

// An edit script from the longest common subsequence; schema dumps are a few
// hundred lines, so the quadratic table is small.
QList<Step> editScript(const QStringList &a, const QStringList &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
    QList<Step> steps;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            steps.append({Op::Same, i++, j++});
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            steps.append({Op::Removed, i++, j});
        } else {
            steps.append({Op::Added, i, j++});
        }
    }
    return steps;
}

} // namespace

QString lineDiff(const QString &expected, const QString &actual)
{
    if (expected == actual)
        return {};
    const QStringList a = expected.split(QLatin1Char('\n'));
    const QStringList b = actual.split(QLatin1Char('\n'));
    const QList<Step> steps = editScript(a, b);

    // Which steps to print: every change and the unchanged lines near one.
    QList<bool> shown(steps.size(), false);
    for (qsizetype k = 0; k < steps.size(); ++k) {
        if (steps[k].op == Op::Same)
            continue;
        for (qsizetype c = std::max<qsizetype>(0, k - kContext); c <= std::min(steps.size() - 1, k + kContext); ++c)
            shown[c] = true;
    }

    QStringList out;
    bool inBlock = false;
    for (qsizetype k = 0; k < steps.size(); ++k) {
        if (!shown[k]) {
            inBlock = false;
            continue;
        }
        const Step &step = steps[k];
        if (!inBlock) {
            out << QStringLiteral("@@ expected line %1, actual line %2")
                       .arg(step.expectedLine + 1)
                       .arg(step.actualLine + 1);
            inBlock = true;
        }
        switch (step.op) {
        case Op::Same:
            out << QStringLiteral("  ") + a[step.expectedLine];
            break;
        case Op::Removed:
            out << QStringLiteral("- ") + a[step.expectedLine];
            break;
        case Op::Added:
            out << QStringLiteral("+ ") + b[step.actualLine];
            break;
        }
    }
    return out.join(QLatin1Char('\n'));
}
