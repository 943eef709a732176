/*
 * Opens a window whose lifetime, size and title come from the command line, and returns 0 once it
 * is gone. A timer or the user destroys the window, which posts the quit message that ends the
 * loop.
 */
#include <windows.h>
#include <stdlib.h>

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_TIMER:
        /* DestroyWindow sends WM_DESTROY to this same procedure before it returns. */
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show)
{
    (void)prev;
    (void)cmd;
    int argc = 0;
    /* The full command line is parsed again because cmd leaves out the program name; here argv[0]
       is the program and the arguments start at 1. */
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int seconds = argc > 1 ? _wtoi(argv[1]) : 0;
    int width = argc > 2 ? _wtoi(argv[2]) : 400;
    int height = argc > 3 ? _wtoi(argv[3]) : 300;
    const wchar_t *title = argc > 4 ? argv[4] : L"KWB Test Window";

    WNDCLASSW wc = {0};
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.lpszClassName = L"KwbTestWindow";
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    RegisterClassW(&wc);

    /* The size asked for is the outer size of the window. */
    HWND hwnd = CreateWindowW(L"KwbTestWindow", title, WS_OVERLAPPEDWINDOW, 10, 10, width, height,
                              NULL, NULL, inst, NULL);
    ShowWindow(hwnd, show ? show : SW_SHOW);
    UpdateWindow(hwnd);
    /* An argument of 5 gives 5000 ms. Zero, a negative number or text that is no number sets no
       timer, and the window stays until it is closed. */
    if (seconds > 0)
        SetTimer(hwnd, 1, (UINT)seconds * 1000, NULL);

    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
