#pragma once
// One substitution of the caller's list: every FromStr becomes ToStr.
#include <string>
#include <string_view>
#include <vector>

struct TReplaceInfo {
  std::string FromStr;
  std::string ToStr;
};

// Reads "from=to;from=to": items split at every ";", each item at every "=".
// An item with no "=" or with more than one is skipped; nothing is trimmed.
std::vector<TReplaceInfo> ParseReplaceInfos(std::string_view replace);
