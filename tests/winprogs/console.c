#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// "chatter <MiB>": writes that many MiB of numbered 64-byte lines to standard error (as
// a program that logs without end does), then "chatter done", and exits with 0.
static int chatter(int mebibytes)
{
    enum { size = 1 << 20 };
    // Lines end in "\n" alone, as a Unix program's do.
    _setmode(_fileno(stderr), _O_BINARY);
    static char block[size + 1]; // the last line's terminating zero is not written out
    long line = 0;
    for (int m = 0; m < mebibytes; ++m) {
        for (int at = 0; at < size; at += 64, ++line)
            snprintf(block + at, 65, "chatter %08ld %-46s\n", line, "warn:something:happened");
        fwrite(block, 1, size, stderr);
    }
    fputs("chatter done\n", stderr);
    fflush(stderr);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc > 2 && strcmp(argv[1], "chatter") == 0)
        return chatter(atoi(argv[2]));
    printf("hello from console\n");
    for (int i = 1; i < argc; ++i)
        printf("arg %d: %s\n", i, argv[i]);
    fflush(stdout);
    return argc > 1 ? atoi(argv[1]) : 0;
}
