/*
 * Keeps the objects behind handles in one map guarded by a mutex. Values rise by 4 and are not
 * handed out again, so a stale handle finds nothing. Lookups lend a pointer that is valid until
 * the handle is closed.
 */
#include "Handles.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace winplat {
namespace sim {

namespace {

std::mutex g_handlesLock;
std::map<uintptr_t, std::unique_ptr<HandleObject>> g_handles;
uintptr_t g_nextHandle = 0x1000;

}  // namespace

void* OpenHandle(std::unique_ptr<HandleObject> object) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  const uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  g_handles[value] = std::move(object);
  return reinterpret_cast<void*>(value);
}

HandleObject* FindHandleObject(void* handle) {
  std::lock_guard<std::mutex> hold(g_handlesLock);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second.get();
}

bool CloseHandleObject(void* handle) {
  // Declared outside the locked block, so the object's destructor runs after the lock is released.
  std::unique_ptr<HandleObject> closing;
  {
    std::lock_guard<std::mutex> hold(g_handlesLock);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end()) return false;
    closing = std::move(it->second);
    g_handles.erase(it);
  }
  return true;
}

}  // namespace sim
}  // namespace winplat
