/*
 * Frees a command's heap record as the type its sender allocated, so a new command that carries a
 * record needs a case here.
 */
#include "classroom/UICommand.h"

void FreeUICommandRecord(std::int32_t command, std::intptr_t param) {
  if (param == 0) return;
  switch (command) {
    case 46:
      delete reinterpret_cast<_ToastMsgData*>(param);
      break;
    case 47:
    case 49:
    case 51:
      delete reinterpret_cast<sAnimationInfo*>(param);
      break;
    case 52:
    case 54:
      delete reinterpret_cast<_ErrorShowData*>(param);
      break;
    case 53:
      delete reinterpret_cast<std::wstring*>(param);
      break;
    default:
      break;
  }
}
