/*
 * Checks that list_directed of {1} writes the 1 right-aligned in a 12-character field.
 */
#include <gtest/gtest.h>

#include "support/fortran_format.hpp"

TEST(ListDirected, Smoke) { EXPECT_EQ(support::list_directed({1}), "           1"); }
