#include <windows.h>

/* drawtext.exe <text>: draws the text into a memory device context, as a dialog would,
   and exits. Needs no display. */
int main(void)
{
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t *text = argc > 1 ? argv[1] : L"KWB drawn text";
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 400, 100);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT rect = {0, 0, 400, 100};
    DrawTextW(dc, text, -1, &rect, DT_LEFT | DT_WORDBREAK);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
