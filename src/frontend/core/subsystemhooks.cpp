/*
 * Holds the one shared table of hooks, created at the first call with its entries empty.
 */
#include "subsystemhooks.h"

SubsystemHooks &subsystemHooks()
{
    static SubsystemHooks hooks;
    return hooks;
}
