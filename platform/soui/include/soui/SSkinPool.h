// Skin pool of the toolkit.
#pragma once

namespace SOUI {

class SSkinPool {
 public:
  // Snaps a UI scale in percent to the nearest of the toolkit's scale steps
  // 100, 125, 150, 175, 200, 250 and 300 (the toolkit only has skins for these).
  static int NormalizeScale(int scale);
};

}  // namespace SOUI
