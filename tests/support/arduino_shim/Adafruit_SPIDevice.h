#pragma once
// Adafruit GFX's header includes Adafruit BusIO's SPI device; drawing in memory needs none of it.
