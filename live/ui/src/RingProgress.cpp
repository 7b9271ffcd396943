/*
 * Turns a countdown into start and sweep angles and hands them to the ring skin, if one is set.
 */
#include "ui/RingProgress.h"

CRingProgress::Angles CRingProgress::CountdownAngles(long long totalMs, long long remainingMs) {
  if (totalMs <= 0) return {270.0f, 0.0f};
  if (remainingMs < 0) remainingMs = 0;
  if (remainingMs > totalMs) remainingMs = totalMs;
  // With 10000 ms in total and 7500 left, elapsed is 90 degrees: the arc starts at 0 and sweeps
  // 270.
  const double elapsed = static_cast<double>(totalMs - remainingMs) * 360.0 / static_cast<double>(totalMs);
  return {static_cast<float>(elapsed - 90.0), static_cast<float>(360.0 - elapsed)};
}

HRESULT CRingProgress::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL loading) {
  const HRESULT hr = SWindow::SetAttribute(name, value, loading);
  if (SOUI::NameEquals(name, L"skin")) {
    // Another kind of skin leaves ring_ null, and SetAngles then only repaints.
    SOUI::ISkinObj* skin = GetSkin();
    ring_ = skin && skin->IsClass(SOUI::SSkinRingProgress::GetClassName()) ? static_cast<SOUI::SSkinRingProgress*>(skin)
                                                                          : nullptr;
  }
  return hr;
}

void CRingProgress::SetAngles(float start, float sweep) {
  if (ring_) ring_->SetAngles(start, sweep);
  Invalidate();
}
