#include "soui/SSkinPool.h"

#include <cstdlib>

namespace SOUI {

int SSkinPool::NormalizeScale(int scale) {
  static const int kSteps[] = {100, 125, 150, 175, 200, 250, 300};
  int best = kSteps[0];
  for (int step : kSteps) {
    if (std::abs(step - scale) < std::abs(best - scale)) best = step;
  }
  return best;
}

}  // namespace SOUI
