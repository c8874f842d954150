// The sample configurations live beside the simulated nodes, so that the demo
// and the benchmarks share them; tests include them from here.
#pragma once

#include "sim/samples.h"
