// CLogFunction: the entry and exit trace of one call of a traced function.
//
// Made on entry, it writes one entry line with the function's name and its parameters, and
// one exit line with the function's result and the parameters again, by whichever comes
// first of Return() and its destruction. Lines (columns joined by ","):
//   entry  ->,<handle>,,<name>[,<parameters>]
//   exit   <-,<handle>,<result in hex>,<name>[,<parameters>]
// Parameters are pairs of type code and value (CLogWrapper::ParamType) ended by a code
// outside the table. Output parameters are shown by value only on an exit whose result is 0;
// on entry and on a failing exit they are shown as their addresses, since their contents may
// not be valid then.
//
// A null wrapper or a null result address silences the trace; nothing the trace does reaches
// the traced function as a failure. A trace belongs to the thread of the traced call and uses
// the wrapper without locking.
#ifndef BRINDLE_REPLACE_LOGFUNCTION_H_
#define BRINDLE_REPLACE_LOGFUNCTION_H_

#include <list>
#include <string>

#include "LogWrapper.h"

class CLogFunction {
 public:
  // An empty, unarmed trace, to be started with Log().
  CLogFunction();
  // Stores the wrapper (not owned), the handle, the name, the address of the caller's result
  // variable (read when the exit line is written) and the parameters, writes the entry line
  // and arms the trace.
  CLogFunction(CLogWrapper* wrapper, void* handle, const char* name, unsigned int* result, ...);
  // Writes the exit line if the trace is still armed.
  virtual ~CLogFunction();
  CLogFunction(const CLogFunction&) = delete;
  CLogFunction& operator=(const CLogFunction&) = delete;

  // Writes the entry line (true) or the exit line (false); nothing when the wrapper or the
  // result address is null.
  virtual void Output(bool entering);

  // The two-step form of the variadic constructor. Does nothing unless the wrapper, the name
  // and the result address are all non-null; otherwise stores them and the handle, appends
  // the parameters, writes the entry line and arms the trace.
  void Log(CLogWrapper* wrapper, void* handle, const char* name, unsigned int* result, ...);
  // Replaces the handle shown in later lines.
  void SetLogHandle(void* handle);
  // Writes the exit line if armed, and disarms. Store the result before calling it.
  void Return();

 private:
  // Appends the described parameters, writes the entry line and arms the exit line.
  void Enter(va_list arguments);

  CLogWrapper* m_wrapper;
  void* m_handle;
  std::string m_name;
  std::list<CLogWrapper::stParam> m_params;
  unsigned int* m_result;
  bool m_armed;
};

#endif  // BRINDLE_REPLACE_LOGFUNCTION_H_
