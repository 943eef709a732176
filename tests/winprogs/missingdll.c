/*
 * Prints the result of an imported function; with a DLL that returns 42 the line ends in 42.
 */
#include <stdio.h>

__declspec(dllimport) int __stdcall KwbMissingFunction(void);

int main(void)
{
    printf("missing dll result %d\n", KwbMissingFunction());
    return 0;
}
