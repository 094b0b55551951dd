// The instrument hosted by the shim.
#include <gtest/gtest.h>
