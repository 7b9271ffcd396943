/*
 * Runs queued tasks one at a time, in the order they were added. AddTask queues a task and calls
 * RunNext, which starts the front one unless another is running; OnTaskCompleted then moves on to
 * the next until Stop has been called.
 */
#include "rewards/UpdateTask.h"

#include "GLog.h"

void CUpdateTask::SetRunning(bool running) {
  SOUI::SAutoLock lock(m_lock);
  m_running = running ? 1 : 0;
}

bool CUpdateTask::IsRunning() {
  SOUI::SAutoLock lock(m_lock);
  return m_running != 0;
}

void CUpdateTaskManager::PushTask(std::shared_ptr<CUpdateTask> task) {
  SOUI::SAutoLock lock(m_lock);
  m_tasks.push_back(std::move(task));
}

std::shared_ptr<CUpdateTask> CUpdateTaskManager::PopTask() {
  SOUI::SAutoLock lock(m_lock);
  if (m_tasks.empty()) return nullptr;
  std::shared_ptr<CUpdateTask> front = std::move(m_tasks.front());
  m_tasks.pop_front();
  return front;
}

size_t CUpdateTaskManager::Size() {
  SOUI::SAutoLock lock(m_lock);
  return m_tasks.size();
}

void CUpdateTaskExecutor::AddTask(std::shared_ptr<CUpdateTask> task) {
  // A full queue drops the new task, not a waiting one, and just the first drop is logged.
  if (m_queue.Size() >= m_maxQueued) {
    if (!m_dropLogged) {
      m_dropLogged = true;
      GLog::ErrorLogFmt("CUpdateTaskExecutor: %zu items wait already; further items are dropped", m_maxQueued);
    }
    return;
  }
  m_queue.PushTask(std::move(task));
  RunNext();
}

void CUpdateTaskExecutor::RunNext() {
  // Held across Start, so a completion inside Start re-enters this lock on the same thread.
  SOUI::SAutoLock lock(m_lock);
  if (m_current && m_current->IsRunning()) return;
  m_current = m_queue.PopTask();
  // Held here too: a player that completes inside Start drops m_current
  // while Start is still on the stack.
  if (std::shared_ptr<CUpdateTask> starting = m_current) starting->Start();
}

void CUpdateTaskExecutor::OnTaskCompleted() {
  // Cleared first, since RunNext would return early if the old task still reported itself running.
  if (m_current) m_current.reset();
  if (!m_stopped) RunNext();
}

unsigned char CUpdateTaskExecutor::Stop() {
  m_stopped = 1;
  if (std::shared_ptr<CUpdateTask> current = m_current) return current->Stop();
  return 0;
}
