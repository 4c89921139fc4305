#include "modules/core/composition/AppScope.h"
#include "modules/core/composition/AppServices.h"

#include <gtest/gtest.h>

namespace {

TEST(AppScopeTest, NestedBindingsRestoreTheOuterRecordThenNone)
{
    AppServices outer;
    AppServices inner;
    ASSERT_EQ(AppScope::services(), nullptr);
    {
        const AppScope::Bind outerBinding(outer);
        EXPECT_EQ(AppScope::services(), &outer);
        {
            const AppScope::Bind innerBinding(inner);
            EXPECT_EQ(AppScope::services(), &inner);
        }
        EXPECT_EQ(AppScope::services(), &outer);
    }
    EXPECT_EQ(AppScope::services(), nullptr);
}

} // namespace
