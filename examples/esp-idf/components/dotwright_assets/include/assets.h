/* The manifest's pictures, found by name. */
#ifndef ASSETS_H
#define ASSETS_H

#include "gauges.h"
#include "icons.h"

/* The index in icons[] of the icon of that name; -1 when there is none. */
int asset_icon(const char* name);

#endif /* ASSETS_H */
