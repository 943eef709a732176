/*
 * Prints a line and flushes it, since buffered output would be lost when the null write below ends
 * the process.
 */
#include <stdio.h>

int main(void)
{
    printf("about to crash\n");
    fflush(stdout);
    volatile int *p = (volatile int *)0;
    *p = 42;
    return 0;
}
