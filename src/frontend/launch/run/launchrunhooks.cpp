/*
 * Keeps one hook table per process, its entries empty at first.
 */
#include "launchrunhooks.h"

LaunchRunHooks &launchRunHooks()
{
    static LaunchRunHooks hooks;
    return hooks;
}
