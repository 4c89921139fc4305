#include "src/notices/Notices.h"

#include <gtest/gtest.h>

#include <QString>

#include <utility>
#include <vector>

namespace {

const QString R(64, QLatin1Char('='));

QString lines(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QLatin1Char('\n'));
}

using Expected = std::vector<std::pair<QString, QString>>;

struct ParseCase
{
    const char *label;
    QString text;
    Expected expected;
};

std::vector<ParseCase> parseCases()
{
    return {
        {"empty text gives nothing", QString(), {}},
        {"text before the first heading is the overview",
         lines({"Bundled components:", "", R, "Qt 6", R, "LGPL"}),
         {{"Overview", "Bundled components:"}, {"Qt 6", "LGPL"}}},
        {"section text is trimmed but keeps its inner lines",
         lines({R, "  Teko  ", R, "", "  line one", "", "line two  ", ""}),
         {{"Teko", "line one\n\nline two"}}},
        {"a blank name line is no heading",
         lines({"intro", R, "   ", R, "after"}),
         {{"Overview", lines({"intro", R, "   ", R, "after"})}}},
        {"a rule at the very end is text", lines({"intro", R}), {{"Overview", lines({"intro", R})}}},
        {"a rule with one line after it is text",
         lines({"intro", R, "Name"}),
         {{"Overview", lines({"intro", R, "Name"})}}},
        {"a rule of another length is text",
         lines({QString(63, QLatin1Char('=')), "Name", QString(65, QLatin1Char('='))}),
         {{"Overview", lines({QString(63, QLatin1Char('=')), "Name", QString(65, QLatin1Char('='))})}}},
        {"a lone rule inside a section is text",
         lines({R, "FFmpeg", R, "part one", R, "part two"}),
         {{"FFmpeg", lines({"part one", R, "part two"})}}},
        {"a repeated component keeps its first place and its last text",
         lines({R, "A", R, "first", R, "B", R, "b", R, "A", R, "second"}),
         {{"A", "second"}, {"B", "b"}}},
        {"a repeated component that is empty the second time keeps its text",
         lines({R, "A", R, "first", R, "A", R, "  "}),
         {{"A", "first"}}},
        {"empty sections and an empty overview are dropped",
         lines({"", "  ", R, "A", R, "", "   ", "", R, "B", R, "b", R, "C", R}),
         {{"B", "b"}}},
    };
}

} // namespace

TEST(NoticesParse, SplitsTheTextIntoComponents)
{
    for (const auto &c : parseCases()) {
        SCOPED_TRACE(c.label);
        Expected got;
        for (const auto &component : notices::parse(c.text))
            got.emplace_back(component.name, component.text);
        EXPECT_EQ(got, c.expected);
    }
}
