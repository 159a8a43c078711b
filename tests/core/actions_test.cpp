/*
 * Builds AppActions from a redraw, a reset and a theme callable, checks that a null in any one
 * place throws ValueError, and counts calls to show that redraw and reset requests reach their own
 * callables.
 */
#include "mosaro/core/actions.hpp"

#include <gtest/gtest.h>

#include "mosaro/core/errors.hpp"

using namespace mosaro;

namespace {

TEST(AppActions, AllThreeOperationsAreRequired) {
    auto nothing = [] {};
    auto theme = [](const Theme&) {};
    EXPECT_THROW(AppActions(nullptr, nothing, theme), ValueError);
    EXPECT_THROW(AppActions(nothing, nullptr, theme), ValueError);
    EXPECT_THROW(AppActions(nothing, nothing, nullptr), ValueError);

    int redraws = 0, resets = 0;
    const AppActions actions([&] { ++redraws; }, [&] { ++resets; }, theme);
    actions.request_redraw();
    actions.request_redraw();
    actions.reset_layout();
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(resets, 1);
}

}  // namespace
