/*
 * Creates the shared event object on first use and never deletes it.
 */
#include "bottleevents.h"

BottleEvents *BottleEvents::instance()
{
    static BottleEvents *events = new BottleEvents;
    return events;
}
