/* kwbmissing.dll: the DLL that missingdll.exe imports and that Wine does not have. A test
 * component repository offers it, so that a repair can install it. */
#include <windows.h>

__declspec(dllexport) int __stdcall KwbMissingFunction(void)
{
    return 42;
}

BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID reserved)
{
    (void)inst;
    (void)reason;
    (void)reserved;
    return TRUE;
}
