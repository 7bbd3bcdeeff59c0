/*
 * Reads tagged variadic arguments into a list of records and turns them into trace lines.
 * CreateParamsList copies values and pointers when a call is entered, and OutputParams renders the
 * kept records, so one list serves both the entry and the exit line. An armed flag links the two:
 * Enter sets it after the entry line, and either Return or the destructor writes the matching exit
 * line. The result variable and the buffers behind stored pointers stay with the caller and must
 * remain valid until then.
 */
#include "LogFunction.h"

#include <cstdint>

#include "LogEntryGuard.h"

namespace {

// Copies a name, keeping the trace usable (with an empty name) when the copy fails.
std::string NameOf(const char* name) {
  return logguard::RenderOr("", [&] { return name != nullptr ? std::string(name) : std::string(); });
}

// A 32-bit handle value as the pointer-sized handle it stands for (sign-extended, so that
// the invalid handle -1 keeps all its bits set).
void* HandleFromBits(long long number) {
  // For example, 0xFFFFFFFF becomes int -1 and then a pointer with all bits set, which MakeHandle
  // shows as an empty column; 0x1F stays 1f.
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(static_cast<int>(static_cast<unsigned int>(number))));
}

// The renderers take addresses, so by-value parameters are copied to locals first. Pointer
// parameters are followed only for input text, or for outputs when addressesOnly is false.
std::string RenderParam(const CLogWrapper::stParam& param, bool addressesOnly) {
  using W = CLogWrapper;
  unsigned int low = static_cast<unsigned int>(param.number);
  long long number = param.number;
  switch (param.type) {
    case W::kParamNumber:
      return W::MakeNum(&low);
    case W::kParamNumber64:
      return W::MakeNum64(&number);
    case W::kParamNumberT:
      return W::MakeNumT(&low);
    case W::kParamHandle: {
      void* handle = HandleFromBits(param.number);
      return W::MakeHandle(&handle);
    }
    case W::kParamSocket: {
      int socket = static_cast<int>(low);
      return W::MakeSocket(&socket);
    }
    case W::kParamText:
      return W::MakeStr(static_cast<const char*>(param.pointer), true);
    case W::kParamOutNumber:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeNum(static_cast<unsigned int*>(param.pointer));
    case W::kParamOutNumber64:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeNum64(static_cast<long long*>(param.pointer));
    case W::kParamOutNumberT:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeNumT(static_cast<unsigned int*>(param.pointer));
    case W::kParamOutHandle:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeHandle(static_cast<void**>(param.pointer));
    case W::kParamOutSocket:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeSocket(static_cast<int*>(param.pointer));
    case W::kParamOutText:
      return addressesOnly ? W::MakeBin(param.pointer) : W::MakeStr(static_cast<const char*>(param.pointer), true);
    case W::kParamData:
      return W::MakeBin(param.pointer);
    default:
      return "Error Item";
  }
}

}  // namespace

// ---- Parameter lists ----

void CLogWrapper::CreateParamsList(va_list arguments, std::list<stParam>* params) {
  if (params == nullptr) return;
  // Apart from a failed allocation, only a code outside the table ends the loop, and each value
  // must have the type its code stands for, since va_arg can check neither.
  for (;;) {
    stParam param;
    param.type = va_arg(arguments, unsigned int);
    switch (param.type) {
      case kParamNumber:
      case kParamNumberT:
        param.number = va_arg(arguments, unsigned int);
        break;
      case kParamNumber64:
        param.number = va_arg(arguments, long long);
        break;
      case kParamHandle:
      case kParamSocket:
        // Reading a signed int keeps -1 as -1 in the 64-bit field; RenderParam later narrows it
        // back to 32 bits.
        param.number = va_arg(arguments, int);
        break;
      case kParamText:
      case kParamOutNumber:
      case kParamOutNumber64:
      case kParamOutNumberT:
      case kParamOutHandle:
      case kParamOutSocket:
      case kParamOutText:
      case kParamData:
        param.pointer = va_arg(arguments, void*);
        break;
      default:
        return;
    }
    try {
      params->push_back(param);
    } catch (...) {
      // Emptying drops the records stored earlier too, so the line shows either the full list or
      // no parameters.
      params->clear();
      return;
    }
  }
}

std::string CLogWrapper::OutputParams(std::list<stParam>* params, bool addressesOnly) {
  std::string result;
  if (params == nullptr) return result;
  for (const stParam& param : *params) {
    // Each record has its own guard, so one failed render leaves the other columns in place.
    AddLog(result, logguard::RenderOr("Error", [&] { return RenderParam(param, addressesOnly); }));
  }
  return result;
}

void CLogWrapper::APILog(void* handle, const char* name, unsigned int number1, unsigned int number2,
                         const char* text, ...) {
  va_list arguments;
  va_start(arguments, text);
  std::string line;
  const char* entry = logguard::BuildLine(line, "APILog", [&](std::string& out) {
    AddLog(out, "API");
    AddLog(out, MakeHandle(&handle));
    AddLog(out, std::string());
    AddLog(out, MakeStr(name, false));
    AddLog(out, MakeNum(&number1));
    AddLog(out, MakeNum(&number2));
    AddLog(out, MakeStr(text, false));
    std::list<stParam> params;
    CreateParamsList(arguments, &params);
    if (!params.empty()) AddLog(out, OutputParams(&params, false));
  });
  va_end(arguments);
  Log(entry);
}

// ---- CLogFunction ----

CLogFunction::CLogFunction() : m_wrapper(nullptr), m_handle(nullptr), m_result(nullptr), m_armed(false) {}

CLogFunction::CLogFunction(CLogWrapper* wrapper, void* handle, const char* name, unsigned int* result, ...)
    : m_wrapper(wrapper), m_handle(handle), m_name(NameOf(name)), m_result(result), m_armed(false) {
  va_list arguments;
  va_start(arguments, result);
  // Output, called from Enter, resolves to this class's own version here, even when a derived
  // class is being built.
  Enter(arguments);
  va_end(arguments);
}

CLogFunction::~CLogFunction() {
  // The exit line reads the result through its stored address, so a local result variable must be
  // declared before the trace: locals are destroyed in reverse order.
  if (m_armed) Output(false);
}

void CLogFunction::Log(CLogWrapper* wrapper, void* handle, const char* name, unsigned int* result, ...) {
  if (wrapper == nullptr || name == nullptr || result == nullptr) return;
  m_wrapper = wrapper;
  m_handle = handle;
  m_name = NameOf(name);
  m_result = result;
  va_list arguments;
  va_start(arguments, result);
  Enter(arguments);
  va_end(arguments);
}

void CLogFunction::Enter(va_list arguments) {
  CLogWrapper::CreateParamsList(arguments, &m_params);
  Output(true);
  m_armed = true;
}

void CLogFunction::SetLogHandle(void* handle) { m_handle = handle; }

void CLogFunction::Return() {
  if (!m_armed) return;
  Output(false);
  // Disarming keeps a second Return, or the destructor, from writing another exit line.
  m_armed = false;
}

void CLogFunction::Output(bool entering) {
  if (m_wrapper == nullptr || m_result == nullptr) return;
  std::string line;
  const char* entry = logguard::BuildLine(line, "Output", [&](std::string& out) {
    CLogWrapper::AddLog(out, entering ? "->" : "<-");
    CLogWrapper::AddLog(out, CLogWrapper::MakeHandle(&m_handle));
    CLogWrapper::AddLog(out, entering ? std::string() : CLogWrapper::MakeNum(m_result));
    CLogWrapper::AddLog(out, CLogWrapper::MakeStr(m_name.c_str(), false));
    if (!m_params.empty()) {
      // On entry the test stops before reading the result, which need not be set yet; on exit a
      // result of 5 shows outputs as addresses and 0 shows their values.
      CLogWrapper::AddLog(out, CLogWrapper::OutputParams(&m_params, entering || *m_result != 0));
    }
  });
  m_wrapper->Log(entry);
}
