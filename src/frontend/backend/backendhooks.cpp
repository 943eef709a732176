/*
 * Holds the one hook table, created empty on first call.
 */
#include "backendhooks.h"

BackendHooks &backendHooks()
{
    static BackendHooks hooks;
    return hooks;
}
