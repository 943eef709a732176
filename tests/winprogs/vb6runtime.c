/* vb6runtime.exe: imports the Visual Basic 6 runtime (MSVBVM60.DLL) the way programs built
 * with Visual Basic 6 do, so that tools recognise its runtime. It is never run. */
void __stdcall ThunRTMain(void *header);

int main(void)
{
    ThunRTMain(0);
    return 0;
}
