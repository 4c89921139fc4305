#include "platform/ReducedMotion.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets or removes HVX_REDUCE_MOTION for one case and restores it afterwards.
class ReduceMotionVariable
{
public:
    explicit ReduceMotionVariable(const std::optional<QByteArray> &value)
        : m_saved(qEnvironmentVariableIsSet(kName) ? std::optional(qgetenv(kName)) : std::nullopt)
    {
        set(value);
    }
    ~ReduceMotionVariable() { set(m_saved); }
    ReduceMotionVariable(const ReduceMotionVariable &) = delete;
    ReduceMotionVariable &operator=(const ReduceMotionVariable &) = delete;

private:
    static constexpr const char *kName = "HVX_REDUCE_MOTION";
    static void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(kName, *value);
        else
            qunsetenv(kName);
    }
    std::optional<QByteArray> m_saved;
};

} // namespace

TEST(ReducedMotion, VariableCanOnlyForceItOn)
{
    struct Case
    {
        std::optional<QByteArray> variable;
        bool system;
        bool expected;
    };
    const Case cases[] = {
        {QByteArray("1"), false, true},
        {QByteArray("1"), true, true},
        {QByteArray("0"), false, false},
        {QByteArray("0"), true, true},
        {QByteArray("yes"), false, false},
        {QByteArray("yes"), true, true},
        {QByteArray("2"), false, false},
        {QByteArray(""), false, false},
        {std::nullopt, false, false},
        {std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable ? c.variable->toStdString() : std::string("(unset)"));
        SCOPED_TRACE(c.system ? "system on" : "system off");
        const ReduceMotionVariable variable(c.variable);
        EXPECT_EQ(prefersReducedMotion([&] { return c.system; }), c.expected);
    }
}

TEST(ReducedMotion, LinuxLeavesItToTheVariable)
{
    {
        const ReduceMotionVariable variable(std::nullopt);
        EXPECT_FALSE(prefersReducedMotion());
    }
    {
        const ReduceMotionVariable variable(QByteArray("1"));
        EXPECT_TRUE(prefersReducedMotion());
    }
}
