/* crashwindow.exe: shows a window, then dereferences a null pointer a second later. */
#include <windows.h>

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        /* volatile keeps the compiler from dropping the store, whose result nobody reads. */
        volatile int *nowhere = NULL;
        *nowhere = 1;
        return 0;
    }
    /* Closing the window before the timer fires comes through here: the quit message ends the loop
       and the program returns 0. */
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show)
{
    (void)prev;
    (void)cmd;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.lpszClassName = L"KwbCrashWindow";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(L"KwbCrashWindow", L"KWB Crash Window", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300,
                              NULL, NULL, inst, NULL);
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    /* The first WM_TIMER is due after 3000 ms, three seconds, and reaches proc only through the
       message loop below. */
    SetTimer(hwnd, 1, 3000, NULL);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
