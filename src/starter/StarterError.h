#pragma once
// The code of every error box of the starter: its run's (StartMainU) and its
// options' (StarterOptions).
#include <cstdint>

constexpr int32_t kStarterErrorCode = 7002;
