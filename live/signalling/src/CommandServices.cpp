// The command handler's services in the live program. The classroom model
// holds only the lesson id yet: no students, no teacher and no own uid, so
// teacher-only commands are dropped and the reports carry no own states.
#include "signalling/CommandServices.h"

#include "classroom/ClassRoomLogic.h"
#include "classroom/ClassRoomModel.h"
#include "classroom/DataCenter.h"
#include "common/Convert.h"
#include "shell/SControlCenter.h"
#include "signalling/RtmHandlerMgr.h"

namespace {

// UI thread, except GetLessonId (under the model's lock).
class ControlCenterModel : public ICommandModel {
 public:
  explicit ControlCenterModel(CClassRoomModel* model) : m_model(model) {}
  std::wstring GetLessonId() const override { return m_model->GetLessonId(); }
  std::vector<ICommandStudent*> GetStudents() override { return {}; }
  ICommandStudent* FindStudentByUid(int) override { return nullptr; }
  ICommandStudent* GetOwnStudent() override { return nullptr; }
  ICommandTeacher* GetTeacher() override { return nullptr; }
  void SetHighMeterPlacement(int) override {}
  void SetClassStarted(bool started) override { m_started = started; }
  bool IsClassStarted() const override { return m_started; }
  void SetLayoutMode(int) override {}

 private:
  CClassRoomModel* m_model;
  bool m_started = false;
};

// No state of its own besides the adapter, made on first use on the UI thread.
class ControlCenterServices : public ICommandServices {
 public:
  CommandIdentity GetIdentity() override {
    CommandIdentity id;
    SControlCenter* center = SControlCenter::GetInstance();
    if (!center) return id;
    if (CClassRoomModel* model = center->GetClassRoomModel()) {
      id.lessonId = WideStringToUtf8(model->GetLessonId());
      id.uid = model->GetUid();
      id.role = model->GetRole();
      id.userId = static_cast<std::uint32_t>(model->GetUserId());
    }
    if (CDataCenter* data = center->GetDataCenter()) id.clientVersion = WideStringToUtf8(data->GetFileVersion());
    return id;
  }
  ICommandModel* GetModel() override {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomModel* model = center ? center->GetClassRoomModel() : nullptr;
    if (!model) return nullptr;
    if (!m_model || m_modelOf != model) {
      m_model = std::make_unique<ControlCenterModel>(model);
      m_modelOf = model;
    }
    return m_model.get();
  }
  ICommandUiLogic* GetUiLogic() override { return nullptr; }
  ICommandVideoSlots* GetVideoSlots() override { return nullptr; }
  ICommandRtc* GetRtc() override { return nullptr; }
  bool SendChannelMsg(const std::string& text) override {
    SControlCenter* center = SControlCenter::GetInstance();
    CClassRoomLogic* logic = center ? center->GetClassRoomLogic() : nullptr;
    std::shared_ptr<CRtmHandlerMgr> mgr = logic ? logic->GetRtmHandlerMgr() : nullptr;
    if (!mgr) return false;
    mgr->SendChannelMsg(text);
    return true;
  }

 private:
  std::unique_ptr<ControlCenterModel> m_model;
  CClassRoomModel* m_modelOf = nullptr;
};

}  // namespace

std::shared_ptr<ICommandServices> MakeControlCenterCommandServices() { return std::make_shared<ControlCenterServices>(); }
