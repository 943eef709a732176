/*
 * Keeps the one hooks object, built empty on first use.
 */
#include "libraryactionhooks.h"

LibraryActionHooks &libraryActionHooks()
{
    static LibraryActionHooks hooks;
    return hooks;
}
