// What every test binary parses: the common heavy headers and GoogleTest.
#pragma once

#include "common.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
