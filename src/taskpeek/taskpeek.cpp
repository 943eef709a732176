// Windows process lister. Runs inside a bottle under Wine and, at once and then every
// 1500 ms, reports the bottle's Windows processes and its top-level application windows on
// standard output:
//
//   ::process list
//   <pid> - <start time, ms since 1970> - <executable name>
//   ::window list
//   <pid> - <window title>          (or "<pid> - __wine_tray_icon" for a tray icon)
//   ::end
//
// Every line ends with a single line feed. On a console the text is written as UTF-16; on
// a pipe or a file (how the desktop program reads it) as UTF-8 without a byte-order mark.
// The lister takes no arguments and runs until it is killed.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// Every write is formatted into this one buffer: at most 2047 units of text and a zero.
wchar_t buf[2048];

// 1970-01-01 00:00:00 UTC as a FILETIME (100 ns intervals since 1601); computed once.
unsigned long long diff = 0;

const wchar_t trayicon_classname[] = L"__wine_tray_icon";
const char whole_window_prop[] = "__wine_x11_whole_window";

const int reportPeriodMs = 1500;
const int textUnits = 1024;

// Formats into the buffer and writes the text to standard output: UTF-16 to a console,
// otherwise UTF-8 bytes. One call is one write.
void print(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = _vsnwprintf(buf, 2047, format, args);
    va_end(args);
    if (written < 0 || written >= 2047)
        buf[2047] = 0; // cut to the first 2047 units

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD done = 0;
    if (WriteConsoleW(out, buf, static_cast<DWORD>(lstrlenW(buf)), &done, nullptr))
        return;

    const int size = WideCharToMultiByte(CP_UTF8, 0, buf, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return;
    char *utf8 = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(size)));
    if (!utf8) {
        std::fputs("out of memory\n", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    WideCharToMultiByte(CP_UTF8, 0, buf, -1, utf8, size, nullptr, nullptr);
    // size counts the terminating zero, which is not written.
    WriteFile(out, utf8, static_cast<DWORD>(size - 1), &done, nullptr);
    HeapFree(GetProcessHeap(), 0, utf8);
}

unsigned long long toU64(const FILETIME &ft)
{
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The creation time of a process in milliseconds since 1970; 0 when it cannot be read
// (access refused, or the process ended after the snapshot was taken).
unsigned long long processStartTime(DWORD pid)
{
    FILETIME creation = {0, 0};
    FILETIME exitTime, kernelTime, userTime;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process) {
        if (!GetProcessTimes(process, &creation, &exitTime, &kernelTime, &userTime))
            creation.dwLowDateTime = creation.dwHighDateTime = 0;
        CloseHandle(process);
    }
    if (diff == 0) {
        SYSTEMTIME epoch = {};
        epoch.wYear = 1970;
        epoch.wMonth = 1;
        epoch.wDay = 1;
        FILETIME ft;
        if (SystemTimeToFileTime(&epoch, &ft))
            diff = toU64(ft);
    }
    const unsigned long long created = toU64(creation);
    // An unread time stays one plain number instead of wrapping around below 1970.
    if (created < diff)
        return 0;
    return (created - diff) / 10000;
}

void list_processes()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        print(L"Error: CreateToolhelp32Snapshot failed (%d)\n", static_cast<int>(GetLastError()));
        return;
    }
    PROCESSENTRY32W entry;
    ZeroMemory(&entry, sizeof(entry));
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot, &entry)) {
        print(L"Error: Process32First failed (%d)\n", static_cast<int>(GetLastError()));
        CloseHandle(snapshot);
        return;
    }
    do {
        const unsigned long long start = processStartTime(entry.th32ProcessID);
        wchar_t name[260];
        lstrcpynW(name, entry.szExeFile, 260);
        print(L"%d - ", static_cast<int>(entry.th32ProcessID));
        print(L"%llu", start);
        print(L" - %ls\n", name);
        ZeroMemory(entry.szExeFile, sizeof(entry.szExeFile));
    } while (Process32NextW(snapshot, &entry));
    CloseHandle(snapshot);
}

// A line break inside a window title would split one window line into two and let the
// rest of the title pass for a line of its own; it is written as a space instead.
void flattenLineBreaks(wchar_t *text)
{
    for (; *text; ++text) {
        if (*text == L'\n' || *text == L'\r')
            *text = L' ';
    }
}

BOOL CALLBACK enum_proc(HWND hwnd, LPARAM)
{
    wchar_t text[textUnits];
    ZeroMemory(text, sizeof(text));
    GetClassNameW(hwnd, text, textUnits);
    if (lstrcmpW(text, trayicon_classname) != 0) {
        GetWindowTextW(hwnd, text, textUnits);
        if (!GetPropA(hwnd, whole_window_prop))
            return TRUE;
        if (!IsWindowVisible(hwnd))
            return TRUE;
        RECT rect = {0, 0, 0, 0};
        GetWindowRect(hwnd, &rect);
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        if (width <= 120 && height <= 120)
            return TRUE;
    }
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd, &pid))
        pid = 0;
    flattenLineBreaks(text);
    print(L"%d - %ls\n", static_cast<int>(pid), text[0] ? text : L"");
    return TRUE;
}

} // namespace

int wmain()
{
    for (;;) {
        print(L"::process list\n");
        list_processes();
        print(L"::window list\n");
        EnumDesktopWindows(GetThreadDesktop(GetCurrentThreadId()), enum_proc, 0);
        print(L"::end\n");
        Sleep(reportPeriodMs);
    }
}
