#include "modules/core/logging/EntryCountText.h"
#include "modules/core/logging/SystemLine.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_saved); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_saved;
};

TEST(EntryCountText, CountsInTheLocalesGrouping)
{
    const struct { QLocale::Language language; QLocale::Territory territory; int n; const char *text; } cases[] = {
        {QLocale::English, QLocale::UnitedStates, 0, "0 entries"},
        {QLocale::English, QLocale::UnitedStates, 1, "1 entry"},
        {QLocale::English, QLocale::UnitedStates, 2, "2 entries"},
        {QLocale::English, QLocale::UnitedStates, 999, "999 entries"},
        {QLocale::English, QLocale::UnitedStates, 1234, "1,234 entries"},
        {QLocale::English, QLocale::UnitedStates, 1234567, "1,234,567 entries"},
        {QLocale::German, QLocale::Germany, 1, "1 entry"},
        {QLocale::German, QLocale::Germany, 1234, "1.234 entries"},
    };
    for (const auto &c : cases) {
        const DefaultLocale locale(QLocale(c.language, c.territory));
        EXPECT_EQ(entryCountText(c.n), QString::fromUtf8(c.text)) << c.n;
    }
}

TEST(FormatSystemLine, JoinsWithMiddleDots)
{
    const struct { const char *version; const char *os; const char *processor; const char *line; } cases[] = {
        {"1.0.0", "Debian GNU/Linux 12 (bookworm)", "Intel(R) Xeon(R) CPU",
         "Halvorix 1.0.0 \xC2\xB7 Debian GNU/Linux 12 (bookworm) \xC2\xB7 Intel(R) Xeon(R) CPU"},
        {"1.0.0", "macOS 14.4", "", "Halvorix 1.0.0 \xC2\xB7 macOS 14.4"},
        {"", "", "", "Halvorix  \xC2\xB7 "},
        {"%2", "%1", "%3", "Halvorix %2 \xC2\xB7 %1 \xC2\xB7 %3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatSystemLine(QString::fromUtf8(c.version), QString::fromUtf8(c.os),
                                   QString::fromUtf8(c.processor)),
                  QString::fromUtf8(c.line))
            << c.line;
}

} // namespace
