/*
 * Exits with 1 only if the first bytes and ICONS_COUNT sum to zero.
 */
#include "gauges.h"
#include "icons.h"

int main(void) { return icons[0][0] + battery[0] + ICONS_COUNT == 0 ? 1 : 0; }
