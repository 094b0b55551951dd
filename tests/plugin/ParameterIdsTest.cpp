// The parameter id space: split and compose, the record mapping and the registered ranges.
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>
