#pragma once
// A message-box layer for tests: records every box (text, caption, style
// flags as they would reach MessageBoxW) and answers with the value given.
// Installs itself for its lifetime; no window appears.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Layer.h"
#include "platform/MessageBox.h"

namespace testsupport {

struct ShownBox {
  std::string Text;
  std::string Caption;
  uint32_t Style = 0;
};

class MessageBoxProbe : public platform::TMessageBoxLayer {
public:
  explicit MessageBoxProbe(int answer = 0) : Answer(answer), FUse(*this) {}

  int Show(const std::string &text, const std::string &caption, uint32_t style) override {
    Shown.push_back({text, caption, style});
    return Answer;
  }

  int Answer;
  std::vector<ShownBox> Shown;

private:
  TScopedLayer<platform::TMessageBoxLayer> FUse;
};

} // namespace testsupport
