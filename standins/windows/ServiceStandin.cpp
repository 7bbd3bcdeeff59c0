// A stand-in for the brindle service's Windows service program, for tests of the kit under
// wine: a real own-process service that reports running until it is told to stop.
//
// Command line (the binary path of the service): ServiceStandin.exe FOLDER
// where FOLDER (a Windows path) holds the stand-in's files:
//   journal.txt               one line appended per event, "<service> <event>" followed, for
//                             each path listed in watched.txt, by a tab and that file's first
//                             line ("-" when it is missing). Events: "start" (just before it
//                             reports running), "stop" (on the stop control), "refuse-stop".
//   watched.txt               optional: Windows paths, one a line
//   <service>.refuse-stop     while present, the service refuses the stop control: it keeps
//                             running, fails the control with ERROR_SERVICE_CANNOT_ACCEPT_CTRL
//                             and reports that code as its exit code too (wine tells the
//                             caller that the control succeeded whatever the handler returns,
//                             so the status is where the caller sees the refusal there)
// One program serves any service name; several services may share one folder, since each
// event is appended with a single write.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

std::string g_folder;
std::string g_serviceName;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
HANDLE g_stopRequested = nullptr;

std::string FirstLine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "-";
  std::string line;
  std::getline(file, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Journal(const char* event) {
  std::string line = g_serviceName + " " + event;
  std::ifstream watched(g_folder + "\\watched.txt", std::ios::binary);
  for (std::string path; std::getline(watched, path);) {
    if (!path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) line += "\t" + FirstLine(path);
  }
  line += "\r\n";
  const std::string journal = g_folder + "\\journal.txt";
  HANDLE file = CreateFileA(journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

bool RefusesStop() {
  return GetFileAttributesA((g_folder + "\\" + g_serviceName + ".refuse-stop").c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwWin32ExitCode = exitCode;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 3000;
  SetServiceStatus(g_statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      if (RefusesStop()) {
        Journal("refuse-stop");
        Report(SERVICE_RUNNING, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
      }
      [[fallthrough]];
    case SERVICE_CONTROL_SHUTDOWN:
      Journal("stop");
      Report(SERVICE_STOP_PENDING);
      SetEvent(g_stopRequested);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  // Service names here are ASCII.
  for (const wchar_t* c = argc > 0 ? argv[0] : L""; *c != L'\0'; ++c) g_serviceName += static_cast<char>(*c);
  g_statusHandle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", Control, nullptr);
  if (g_statusHandle == nullptr) return;
  g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_stopRequested == nullptr) {
    Report(SERVICE_STOPPED);
    return;
  }
  Journal("start");
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stopRequested, INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_folder = argv[1];
  wchar_t anyName[] = L"";
  SERVICE_TABLE_ENTRYW services[] = {{anyName, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(services) ? 0 : 1;
}
