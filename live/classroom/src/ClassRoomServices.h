// The control centre's services as the classroom logic and its sinks look
// them up: at every use, none before the centre exists or after it went.
#pragma once

#include <string>

#include "classroom/ClassRoomModel.h"
#include "shell/SControlCenter.h"

namespace classroom {

inline CClassRoomModel* CenterModel() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetClassRoomModel() : nullptr;
}

inline CClassRoomLogic* CenterLogic() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetClassRoomLogic() : nullptr;
}

inline CWebRequest* CenterWeb() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetWebRequest() : nullptr;
}

inline CMessageHandler* CenterMessages() {
  SControlCenter* center = SControlCenter::GetInstance();
  return center ? center->GetMessageHandler() : nullptr;
}

// Asks about the model's lesson; nothing without a model, a lesson id or the
// web API.
template <typename Ask>
inline void AskAboutLesson(Ask ask) {
  CClassRoomModel* model = classroom::CenterModel();
  CWebRequest* web = classroom::CenterWeb();
  const std::wstring lessonId = model ? model->GetLessonId() : std::wstring();
  if (!lessonId.empty() && web) ask(*web, lessonId);
}

}  // namespace classroom
