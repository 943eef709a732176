#pragma once

// Lets the launch tracer, which sits below the catalogue, invite the user to deliver a
// program that has just started well. Called once at start-up.
void installDeliveryHooks();
