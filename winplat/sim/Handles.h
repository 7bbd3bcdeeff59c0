// The handle table of the running program: kernel, registry, service and printer handles of
// the simulated machine point at objects held here. Handles are per process, as on Windows.
#ifndef BRINDLE_WINPLAT_SIM_HANDLES_H_
#define BRINDLE_WINPLAT_SIM_HANDLES_H_

#include <memory>

namespace winplat {
namespace sim {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// Stores the object and returns its handle value (never null).
void* OpenHandle(std::unique_ptr<HandleObject> object);
// The object of a handle when it exists and is a T; null otherwise.
HandleObject* FindHandleObject(void* handle);
template <class T>
T* FindHandle(void* handle) {
  return dynamic_cast<T*>(FindHandleObject(handle));
}
// Destroys the object; false when the handle is not open.
bool CloseHandleObject(void* handle);

}  // namespace sim
}  // namespace winplat

#endif  // BRINDLE_WINPLAT_SIM_HANDLES_H_
