#include <stdio.h>
#include <stdlib.h>

// Prints each argument and, for an argument that names an environment variable, its value.
int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        printf("arg %d: %s\n", i, argv[i]);
        const char *value = getenv(argv[i]);
        if (value)
            printf("env %s=%s\n", argv[i], value);
    }
    fflush(stdout);
    return 0;
}
