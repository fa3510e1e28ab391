// console-run PROGRAM [ARGUMENTS...]: runs the program with this process's console as its standard
// input, output and error, and exits with its status. A program started in a pseudo console by a
// process whose own standard handles are pipes (a test under ctest) inherits those pipes; started
// from here it writes to the console, as in a Command Prompt.
#include <windows.h>

#include <cwchar>

int main()
{
    // The command line after this program's own name, as typed.
    const wchar_t *rest = GetCommandLineW();
    const bool quoted = *rest == L'"';
    for (rest += quoted ? 1 : 0; *rest && *rest != (quoted ? L'"' : L' '); ++rest) {
    }
    if (quoted && *rest)
        ++rest;
    while (*rest == L' ')
        ++rest;

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const auto open = [&inherited](const wchar_t *name) {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherited, OPEN_EXISTING, 0, nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open(L"CONIN$");
    startup.hStdOutput = open(L"CONOUT$");
    startup.hStdError = startup.hStdOutput;
    if (startup.hStdInput == INVALID_HANDLE_VALUE || startup.hStdOutput == INVALID_HANDLE_VALUE)
        return 125;
    wchar_t *command = _wcsdup(rest);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 126;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    GetExitCodeProcess(process.hProcess, &status);
    return int(status);
}
