/*
 * Keeps the hook in a function-local static, constructed empty on first use.
 */
#include "systempackageshook.h"

InstallSystemPackagesFunction &installSystemPackagesHook()
{
    static InstallSystemPackagesFunction hook;
    return hook;
}
