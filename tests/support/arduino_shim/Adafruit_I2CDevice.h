#pragma once
// Adafruit GFX's header includes Adafruit BusIO's I2C device; drawing in memory needs none of it.
