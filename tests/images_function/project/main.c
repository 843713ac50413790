/*
 * Exits with 0 when logo and gauge start with equal elements.
 */
#include "first.h"
#include "second.h"

int main(void) { return logo[0] == gauge[0] ? 0 : 1; }
